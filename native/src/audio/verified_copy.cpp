#include "audio/verified_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "audio/audio_texts.h"
#include "audio/link_check.h"
#include "audio/safe_fs.h"

namespace orbo::audio {

namespace {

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

bool copy_bytes(int from, int to, std::uint64_t& total) {
  char buf[kCopyBlock];
  for (;;) {
    ssize_t n = ::read(from, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    if (!write_all(to, buf, static_cast<size_t>(n))) return false;
    total += static_cast<std::uint64_t>(n);
  }
}

bool same_bytes(const std::filesystem::path& source, const std::filesystem::path& destination) {
  auto a = open_file_nofollow(source);
  auto b = open_file_nofollow(destination);
  if (!a || !b) return false;
  ::posix_fadvise(a->get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  ::posix_fadvise(b->get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  std::unique_ptr<char[]> x(new char[kCompareBlock]), y(new char[kCompareBlock]);
  for (;;) {
    ssize_t n = read_full(a->get(), x.get(), kCompareBlock);
    if (n < 0) return false;
    if (n == 0) break;
    ssize_t m = read_full(b->get(), y.get(), static_cast<size_t>(n));
    if (m != n) return false;
    if (std::memcmp(x.get(), y.get(), static_cast<size_t>(n)) != 0) return false;
  }
  char extra;
  return read_full(b->get(), &extra, 1) == 0;
}

}  // namespace

namespace testing_hooks {
void set_before_compare(std::function<void(const std::filesystem::path&, const std::filesystem::path&)> hook) {
  std::lock_guard<std::mutex> g(hook_mutex);
  before_compare = std::move(hook);
}
}  // namespace testing_hooks

Status verified_copy(const std::filesystem::path& source, const std::filesystem::path& destination,
                     std::uint64_t& bytes_copied, bool flush) {
  bytes_copied = 0;
  if (auto s = check_links(source); !s) return s;
  if (auto s = check_links(destination); !s) return s;
  auto in = open_file_nofollow(source);
  if (!in) return err(text::kReadAudioFile);
  auto out = create_new_file(destination);
  if (!out) return err(text::kCreateAudioCopy);
  ::posix_fadvise(in->get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  bool ok = copy_bytes(in->get(), out->get(), bytes_copied);
  if (ok && flush) ok = ::fsync(out->get()) == 0;
  if (ok && !flush) ::sync_file_range(out->get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  int fd = out->release();
  if (::close(fd) != 0) ok = false;
  in = UniqueFd();
  if (ok) {
    std::function<void(const std::filesystem::path&, const std::filesystem::path&)> hook;
    {
      std::lock_guard<std::mutex> g(hook_mutex);
      hook = before_compare;
    }
    if (hook) hook(source, destination);
    ok = same_bytes(source, destination);
  }
  if (!ok) {
    (void)remove_file(destination);
    bytes_copied = 0;
    return err(text::kVerifyAudioCopy);
  }
  return {};
}

Status verified_copy(const std::filesystem::path& source, const std::filesystem::path& destination) {
  std::uint64_t n = 0;
  return verified_copy(source, destination, n);
}

}  // namespace orbo::audio
