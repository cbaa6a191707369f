/*
 * Copies one file between folders that were opened without following links, then reopens both by
 * name and compares them byte for byte, deleting the copy on any failure. The path form of
 * verified_copy runs the link check on both paths, opens both parent folders and passes the final
 * names to verified_copy_at, which copies, flushes and compares. A process-wide hook, guarded by a
 * mutex, can run between the flush and the comparison; it is copied out under the lock and then
 * run without it.
 */
#include "audio/verified_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "audio/audio_texts.h"
#include "audio/link_check.h"
#include "platform/nofollow.h"

namespace orbo::audio {

namespace {

// The copy streams through a small stack buffer, while the comparison allocates two larger buffers
// on the heap once per call.
constexpr size_t kCopyBlock = 8192;
constexpr size_t kCompareBlock = 65536;

std::mutex hook_mutex;
std::function<void(const std::filesystem::path&, const std::filesystem::path&)> before_compare;

// Reads up to `size` bytes, fewer only at the end of the file. -1 on error.
ssize_t read_full(int fd, char* buf, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, buf + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// The path of an open folder, for the test hook only.
std::filesystem::path fd_path(int fd) {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  return ec ? std::filesystem::path() : p;
}

// Adds to `total` as it goes, so after a failure it holds the bytes written so far; the caller
// sets it back to 0 in that case.
bool copy_bytes(int from, int to, std::uint64_t& total) {
  char buf[kCopyBlock];
  for (;;) {
    ssize_t n = ::read(from, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    if (!fs::write_all(to, std::string_view(buf, static_cast<size_t>(n)))) return false;
    total += static_cast<std::uint64_t>(n);
  }
}

// Reopens both files by name instead of reusing the copy's descriptors, so the comparison sees
// what the names hold now. Each source block sets how many bytes the destination must yield; e.g.
// a 100,000-byte file is compared as 65,536 then 34,464 bytes, and the final one-byte read must
// hit the end, so a longer copy fails.
bool same_bytes(int source_dir, const std::string& source_name, int destination_dir, const std::string& destination_name) {
  UniqueFd a(::openat(source_dir, source_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  UniqueFd b(::openat(destination_dir, destination_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!a || !b) return false;
  ::posix_fadvise(a.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  ::posix_fadvise(b.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  std::unique_ptr<char[]> x(new char[kCompareBlock]), y(new char[kCompareBlock]);
  for (;;) {
    ssize_t n = read_full(a.get(), x.get(), kCompareBlock);
    if (n < 0) return false;
    if (n == 0) break;
    ssize_t m = read_full(b.get(), y.get(), static_cast<size_t>(n));
    if (m != n) return false;
    if (std::memcmp(x.get(), y.get(), static_cast<size_t>(n)) != 0) return false;
  }
  char extra;
  return read_full(b.get(), &extra, 1) == 0;
}

}  // namespace

namespace testing_hooks {
void set_before_compare(std::function<void(const std::filesystem::path&, const std::filesystem::path&)> hook) {
  std::lock_guard<std::mutex> g(hook_mutex);
  before_compare = std::move(hook);
}
}  // namespace testing_hooks

Status verified_copy_at(int source_dir, const std::string& source_name, int destination_dir,
                        const std::string& destination_name, std::uint64_t& bytes_copied, bool flush) {
  bytes_copied = 0;
  // O_NONBLOCK keeps the open from waiting on a FIFO, which the S_ISREG check then refuses.
  UniqueFd in(::openat(source_dir, source_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!in || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return err(text::kReadAudioFile);
  // O_EXCL makes an existing destination fail as "could not create" instead of being overwritten.
  UniqueFd out(::openat(destination_dir, destination_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!out) return err(text::kCreateAudioCopy);
  ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  bool ok = copy_bytes(in.get(), out.get(), bytes_copied);
  if (ok && flush) ok = ::fsync(out.get()) == 0;
  // Without flush, only starts write-back of the copy; the result is ignored here and the caller's
  // later flush decides.
  if (ok && !flush) ::sync_file_range(out.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  // A failing close counts as a failed copy, since a delayed write error can surface there.
  if (::close(out.release()) != 0) ok = false;
  in = UniqueFd();
  if (ok) {
    std::function<void(const std::filesystem::path&, const std::filesystem::path&)> hook;
    {
      std::lock_guard<std::mutex> g(hook_mutex);
      hook = before_compare;
    }
    if (hook) hook(fd_path(source_dir) / source_name, fd_path(destination_dir) / destination_name);
    ok = same_bytes(source_dir, source_name, destination_dir, destination_name);
  }
  // Any failure, a mismatch included, removes the written copy and resets the count.
  if (!ok) {
    ::unlinkat(destination_dir, destination_name.c_str(), 0);
    bytes_copied = 0;
    return err(text::kVerifyAudioCopy);
  }
  return {};
}

// Both link checks run before the absolute-path checks, and the parents are then opened without
// following links, so a link planted after the check is still refused.
Status verified_copy(const std::filesystem::path& source, const std::filesystem::path& destination,
                     std::uint64_t& bytes_copied, bool flush) {
  bytes_copied = 0;
  ORBO_TRY(check_links(source));
  ORBO_TRY(check_links(destination));
  if (!source.is_absolute() || !source.has_filename()) return err(text::kReadAudioFile);
  if (!destination.is_absolute() || !destination.has_filename()) return err(text::kCreateAudioCopy);
  auto from = fs::open_dir_nofollow(source.parent_path());
  if (!from) return err(text::kReadAudioFile);
  auto to = fs::open_dir_nofollow(destination.parent_path());
  if (!to) return err(text::kCreateAudioCopy);
  return verified_copy_at(from->get(), source.filename().string(), to->get(), destination.filename().string(),
                          bytes_copied, flush);
}

Status verified_copy(const std::filesystem::path& source, const std::filesystem::path& destination) {
  std::uint64_t n = 0;
  return verified_copy(source, destination, n);
}

}  // namespace orbo::audio
