/*
 * POSIX implementations of the file helpers: errno text, file kinds, whole-file reads, opens below
 * a folder that follow no link, complete writes, and crash-safe replacement of files. AtomicFile
 * creates a fresh temporary file with O_EXCL, takes writes, and flushes on request. commit() then
 * fsyncs unless that is deferred or already done, closes, renames over the target and syncs the
 * folder. Without a commit, the destructor removes the temporary file. A deferred commit hands the
 * target to PendingFlushes, whose flush() must run before anything naming it is saved.
 * preserve_file tries a hard link first and falls back to an atomic write.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <chrono>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "platform/fs.h"

namespace orbo::fs {

// The result reads like "No such file or directory (os error 2)", keeping the number for matching.
std::string reason(int e) {
  char buf[256];
  // GNU strerror_r returns the message pointer.
  const char* msg = strerror_r(e, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(e) + ")";
}

// The wall clock can repeat or go back, so temporary names built on it also rely on O_EXCL, and in
// the folder form on the process id and a serial.
std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A symbolic link seen through lstat lands in Other.
static Kind from_mode(mode_t m) {
  if (S_ISREG(m)) return Kind::Regular;
  if (S_ISDIR(m)) return Kind::Directory;
  return Kind::Other;
}

// ENOENT or ENOTDIR means Missing; any other failure, such as EACCES, is reported as Other, not
// Missing.
Kind lkind(const stdfs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? Kind::Missing : Kind::Other;
  return from_mode(st.st_mode);
}

Kind kind(const stdfs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? Kind::Missing : Kind::Other;
  return from_mode(st.st_mode);
}

namespace {
// Closes its descriptor when it leaves scope, so every early return in the path-based helpers
// releases it.
struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

}  // namespace

Status write_all(int fd, std::string_view bytes, int* error_number) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error_number) *error_number = errno;
      return err(reason(errno));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return {};
}

// Pieces go to writev in batches of at most IOV_MAX, with empty pieces skipped. Example: pieces of
// 3, 5 and 4 bytes and a writev returning 6 drop the first piece (done becomes 3), stop at the
// 5-byte one, and advance it by 3 to its last 2 bytes.
Status write_all(int fd, std::span<const std::string_view> pieces) {
  std::vector<struct iovec> iov;
  iov.reserve(std::min<std::size_t>(pieces.size(), IOV_MAX));
  std::size_t next = 0;  // the first piece not yet in `iov`
  while (next < pieces.size() || !iov.empty()) {
    while (next < pieces.size() && iov.size() < IOV_MAX) {
      const auto& p = pieces[next++];
      if (!p.empty()) iov.push_back({const_cast<char*>(p.data()), p.size()});
    }
    // Reached when every remaining piece was empty.
    if (iov.empty()) break;
    ssize_t n = ::writev(fd, iov.data(), static_cast<int>(iov.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(reason(errno));
    }
    if (n == 0) return err(reason(EIO));  // no progress: never loop on it
    // Drop what was written; a piece written in part stays, with its rest.
    std::size_t done = static_cast<std::size_t>(n);
    std::size_t k = 0;
    while (k < iov.size() && done >= iov[k].iov_len) done -= iov[k++].iov_len;
    iov.erase(iov.begin(), iov.begin() + static_cast<std::ptrdiff_t>(k));
    if (done) {
      iov.front().iov_base = static_cast<char*>(iov.front().iov_base) + done;
      iov.front().iov_len -= done;
    }
  }
  return {};
}

namespace {

// Reads `fd` from where it stands to its end; `st` is its status, for the size to expect.
Result<std::string> read_to_end(int fd, const struct stat& st) {
  // Read straight into the result, sized for the whole file and one byte more, so that a file
  // read whole costs one copy and a read that sees the end.
  std::string out(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : size_t{1} << 16, '\0');
  size_t have = 0;
  for (;;) {
    // The spare byte lets a file read whole end on a zero-byte read without growing the buffer. A
    // 10-byte file gets 11 bytes: one read of 10, then a read of 0. A size of 0, as some special
    // files report, starts at 64 KiB and doubles when full.
    if (have == out.size()) out.resize(out.size() * 2);
    ssize_t n = ::read(fd, out.data() + have, out.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(reason(errno));
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  out.resize(have);
  return out;
}

}  // namespace

// fstat works on the opened descriptor, so the checked file is the one read. Only folders are
// refused; other non-regular files are read.
Result<std::string> read_file(const stdfs::path& p) {
  Fd f(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) return err(reason(errno));
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return err(reason(errno));
  if (S_ISDIR(st.st_mode)) return err(reason(EISDIR));
  return read_to_end(f.fd, st);
}

// Every step below `dir` uses openat with O_NOFOLLOW, so no link on the way is followed. ENOTDIR
// from an intermediate part is reported as ELOOP, so a plain file in the middle of the path also
// yields ELOOP.
Result<UniqueFd> walk_below(UniqueFd dir, const std::vector<std::string>& parts, int flags, int mode, int* error_number) {
  auto fail = [&](int e) -> Error {
    if (error_number) *error_number = e;
    return err(reason(e));
  };
  if (!dir) return fail(EBADF);
  // With no parts, the caller gets its own folder descriptor back.
  if (parts.empty()) return dir;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    int fd = ::openat(dir.get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(errno == ENOTDIR ? ELOOP : errno);
    // Only the newest folder is held; the walk continues from it.
    dir = UniqueFd(fd);
  }
  int fd = ::openat(dir.get(), parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  // For the last part, ENOTDIR becomes ELOOP only when the caller asked for a folder. A final link
  // opened with O_NOFOLLOW already fails with ELOOP itself.
  if (fd < 0) return fail(errno == ENOTDIR && (flags & O_DIRECTORY) ? ELOOP : errno);
  return UniqueFd(fd);
}

// Empty, "." and root components are dropped, so "/music/./a.mp3" walks "music" then "a.mp3" below
// `base`. Any ".." refuses the whole path with EINVAL, as does a path left with no parts.
Result<UniqueFd> open_below(const stdfs::path& base, const stdfs::path& rel, int flags, int mode, int* error_number) {
  auto fail = [&](int e) -> Error {
    if (error_number) *error_number = e;
    return err(reason(e));
  };
  std::vector<std::string> parts;
  for (const auto& part : rel) {
    std::string n = part.string();
    if (n.empty() || n == "." || n == "/") continue;
    if (n == "..") return fail(EINVAL);
    parts.push_back(std::move(n));
  }
  if (parts.empty()) return fail(EINVAL);
  // `base` itself is opened following links.
  UniqueFd dir(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return fail(errno);
  return walk_below(std::move(dir), parts, flags, mode, error_number);
}

// Reads from the descriptor's current offset. Only regular files pass: a folder gives EISDIR and
// anything else gives EINVAL.
Result<std::string> read_all(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return err(reason(errno));
  if (!S_ISREG(st.st_mode)) return err(reason(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  return read_to_end(fd, st);
}

Result<std::string> read_below(const stdfs::path& base, const stdfs::path& rel) {
  auto fd = open_below(base, rel, O_RDONLY);
  if (!fd) return std::move(fd).failure();
  return read_all(fd->get());
}

bool is_link(const stdfs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

Status make_dirs(const stdfs::path& p) {
  std::error_code ec;
  stdfs::create_directories(p, ec);
  if (ec) return err(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
  // kind follows links, so a link to a folder counts as a folder; any other existing non-folder
  // ends here as ENOTDIR.
  if (kind(p) != Kind::Directory) return err(reason(ENOTDIR));
  return {};
}

Status sync_dir(const stdfs::path& dir) {
  Fd f(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (f.fd < 0) return err(reason(errno));
  if (::fsync(f.fd) != 0) return err(reason(errno));
  return {};
}

// O_EXCL refuses an existing name, so a file this call did not create is never removed. The first
// error is kept: a failed close is reported only when the write and fsync succeeded.
Status write_new_file(const stdfs::path& p, std::string_view bytes) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return err(reason(errno));
  Status s = write_all(fd, bytes);
  if (s && ::fsync(fd) != 0) s = err(reason(errno));
  if (::close(fd) != 0 && s) s = err(reason(errno));
  if (!s) ::unlink(p.c_str());
  return s;
}

AtomicFile::AtomicFile(stdfs::path target) : target_(std::move(target)) {}

AtomicFile::AtomicFile(int dir, const stdfs::path& folder, std::string name)
    : target_(folder / name), dir_(dir), name_(std::move(name)) {}

// A failed open cleared both names, so nothing is removed then; otherwise each form removes its
// own temporary name.
AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (committed_) return;
  if (dir_ >= 0 && !tempName_.empty()) ::unlinkat(dir_, tempName_.c_str(), 0);
  else if (dir_ < 0 && !temp_.empty()) ::unlink(temp_.c_str());
}

Status AtomicFile::open() {
  if (dir_ >= 0) {
    static std::atomic<unsigned> serial{0};
    // For example "a.json.<ns>-<pid>-<serial>.tmp". The serial is shared by every AtomicFile in
    // the process, so two writers in the same nanosecond still differ.
    tempName_ = name_ + "." + std::to_string(now_ns()) + "-" + std::to_string(::getpid()) + "-" +
                std::to_string(serial.fetch_add(1)) + ".tmp";
    temp_ = target_.parent_path() / tempName_;
    fd_ = ::openat(dir_, tempName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  } else {
    // The path form names the temporary file "<target>.<ns>.tmp", beside the target.
    temp_ = target_;
    temp_ += "." + std::to_string(now_ns()) + ".tmp";
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  }
  if (fd_ < 0) {
    int e = errno;
    temp_.clear();  // not ours: never remove a file somebody else made
    tempName_.clear();
    return err(reason(e));
  }
  return {};
}

Status AtomicFile::write(std::string_view bytes) {
  if (fd_ < 0) return err(reason(EBADF));
  // Only a non-empty write clears flushed_, so an empty write does not force commit() to fsync
  // again.
  if (!bytes.empty()) flushed_ = false;
  return write_all(fd_, bytes);
}

Status AtomicFile::write(std::span<const std::string_view> pieces) {
  if (fd_ < 0) return err(reason(EBADF));
  for (const auto& p : pieces)
    if (!p.empty()) flushed_ = false;
  return write_all(fd_, pieces);
}

Status AtomicFile::flush() {
  if (fd_ < 0) return err(reason(EBADF));
  if (::fsync(fd_) != 0) return err(reason(errno));
  flushed_ = true;
  return {};
}

// The folder form fsyncs the folder it holds. The path form opens the target's parent, or "." for
// a bare file name.
Status AtomicFile::sync_folder() const {
  if (dir_ >= 0) return ::fsync(dir_) == 0 ? Status{} : Status(err(reason(errno)));
  return sync_dir(target_.parent_path().empty() ? stdfs::path(".") : target_.parent_path());
}

Status AtomicFile::commit(PendingFlushes* deferred) {
  if (fd_ < 0) return err(reason(EBADF));
  // fsync is skipped when deferred, or when flush() already covered everything written.
  if (!deferred && !flushed_ && ::fsync(fd_) != 0) return err(reason(errno));
  int fd = fd_;
  // fd_ is cleared before close, so a failed close is never retried by the destructor. That
  // destructor still removes the temporary file, since committed_ stays false.
  fd_ = -1;
  if (::close(fd) != 0) return err(reason(errno));
  const int renamed = dir_ >= 0 ? ::renameat(dir_, tempName_.c_str(), dir_, name_.c_str())
                                : ::rename(temp_.c_str(), target_.c_str());
  if (renamed != 0) return err(reason(errno));
  committed_ = true;
  // The recorded name is the target path, which the path-opening PendingFlushes::flush needs in
  // both forms.
  if (deferred) {
    deferred->add(target_);
    return {};
  }
  // The rename is done; a failed folder sync is reported but the new file is in place.
  return sync_folder();
}

Status AtomicFile::commit_to_new(const stdfs::path& target) {
  if (fd_ < 0) return err(reason(EBADF));
  if (::fsync(fd_) != 0) return err(reason(errno));
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return err(reason(errno));
  // link fails with EEXIST when the target exists, so an existing file is never replaced. Only
  // after it succeeds is the temporary name dropped.
  if (::link(temp_.c_str(), target.c_str()) != 0) return err(reason(errno));
  ::unlink(temp_.c_str());
  committed_ = true;
  return sync_dir(target.parent_path().empty() ? stdfs::path(".") : target.parent_path());
}

void PendingFlushes::add(const stdfs::path& file) {
  std::lock_guard<std::mutex> g(mutex_);
  files_.push_back(file);
}

// The list is swapped out under the lock, so files added during the fsyncs wait for the next call.
// A file gone (ENOENT) is skipped, each folder is synced once, and the first error is the one
// returned.
Status PendingFlushes::flush() {
  std::vector<stdfs::path> files;
  {
    std::lock_guard<std::mutex> g(mutex_);
    files.swap(files_);
  }
  std::vector<stdfs::path> folders;
  Status result;
  for (const auto& f : files) {
    int fd = ::open(f.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno != ENOENT && result) result = err(reason(errno));
      continue;
    }
    if (::fsync(fd) != 0 && result) result = err(reason(errno));
    ::close(fd);
    if (std::find(folders.begin(), folders.end(), f.parent_path()) == folders.end()) folders.push_back(f.parent_path());
  }
  for (const auto& d : folders)
    if (auto s = sync_dir(d); !s && result) result = s;
  if (!result) {
    // Still owed: keep them for the next attempt.
    std::lock_guard<std::mutex> g(mutex_);
    // On any error every taken file is queued again, including those flushed this time.
    files_.insert(files_.end(), files.begin(), files.end());
  }
  return result;
}

Status write_file_atomically(const stdfs::path& target, std::string_view bytes) {
  // Uses the path form; on an early return the AtomicFile destructor removes its temporary file.
  AtomicFile f(target);
  ORBO_TRY(f.open());
  ORBO_TRY(f.write(bytes));
  return f.commit();
}

Status preserve_file(const stdfs::path& from, const stdfs::path& to, std::string_view bytes, bool syncFolder) {
  std::string copy;
  // The bytes are copied into a string only when the fallback write asks for them.
  return preserve_file(from, to, [&] { return &copy.assign(bytes); }, syncFolder);
}

Status preserve_file(const stdfs::path& from, const stdfs::path& to, const std::function<const std::string*()>& bytes,
                     bool syncFolder) {
  // lkind keeps a link named `from` off the hard-link path. Linking to a temporary name and
  // renaming it over `to` replaces `to` in one step without copying data. When link fails (for
  // example across file systems) or rename fails, the code writes the bytes instead, and a nullptr
  // from `bytes` gives EIO.
  if (lkind(from) == Kind::Regular) {
    stdfs::path temp = to;
    temp += "." + std::to_string(now_ns()) + ".tmp";
    if (::link(from.c_str(), temp.c_str()) == 0) {
      if (::rename(temp.c_str(), to.c_str()) == 0) {
        if (!syncFolder) return {};
        return sync_dir(to.parent_path().empty() ? stdfs::path(".") : to.parent_path());
      }
      ::unlink(temp.c_str());
    }
  }
  const std::string* content = bytes();
  if (!content) return err(reason(EIO));
  return write_file_atomically(to, *content);
}

// The whole file is read into memory first, then written through a temporary file and renamed over
// `to`.
Status copy_file_safely(const stdfs::path& from, const stdfs::path& to) {
  auto bytes = read_file(from);
  if (!bytes) return std::move(bytes).failure();
  return write_file_atomically(to, *bytes);
}

}  // namespace orbo::fs
