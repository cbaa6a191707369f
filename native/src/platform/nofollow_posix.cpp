/*
 * Carries out the header's calls on POSIX. Each call first opens the parent folder through
 * open_dir_nofollow and then acts on the last name with openat, unlinkat or fstatat relative to
 * that handle. No step resolves the full path again. split checks each path and divides it into
 * parent and final name. fail turns an errno into the returned error and also reports the number
 * through the optional pointer. remove_tree descends with empty_folder, which deletes the children
 * before their folder.
 */
#include "platform/nofollow.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/fs.h"

namespace orbo::fs {

// The number is stored before the error is built, so a caller that passes a pointer can see errno
// even though the Error carries only the reason text.
static Error fail(int e, int* error_number) {
  if (error_number) *error_number = e;
  return err(reason(e));
}

Result<UniqueFd> open_dir_nofollow(const stdfs::path& dir, int* error_number) {
  // Relative paths are refused with EINVAL because the walk always starts at the root handle.
  if (!dir.is_absolute()) return fail(EINVAL, error_number);
  // O_PATH gives a handle that serves only as a starting point for the *at calls, not for reading.
  UniqueFd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root) return fail(errno, error_number);
  std::vector<std::string> parts;
  // Every component is checked before anything below the root is opened. For example "/a/./b//c"
  // yields a, b, c, while any ".." rejects the whole path with EINVAL instead of climbing.
  for (const auto& part : dir.relative_path()) {
    std::string name = part.string();
    if (name.empty() || name == ".") continue;
    if (name == "..") return fail(EINVAL, error_number);
    parts.push_back(std::move(name));
  }
  return walk_below(std::move(root), parts, O_PATH | O_DIRECTORY, 0, error_number);
}

static bool split(const stdfs::path& file, stdfs::path& parent, std::string& name) {
  // A relative path or one ending without a file name, such as "/a/b/", is refused. So are "." and
  // "..", so the final step never names the folder itself or its parent.
  if (!file.is_absolute() || !file.has_filename()) return false;
  name = file.filename().string();
  if (name == "." || name == "..") return false;
  parent = file.parent_path();
  return true;
}

Result<UniqueFd> open_file_nofollow(const stdfs::path& file, int* error_number) {
  stdfs::path parent;
  std::string name;
  if (!split(file, parent, name)) return fail(EINVAL, error_number);
  auto dir = open_dir_nofollow(parent, error_number);
  if (!dir) return std::move(dir).failure();
  // O_NOFOLLOW makes openat fail when the final name is a link, so a link there is never opened.
  int fd = ::openat(dir->get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(errno, error_number);
  UniqueFd f(fd);
  struct stat st {};
  // The type is checked on the open descriptor rather than by name, so it describes the object
  // actually opened. A folder answers EISDIR, and any other non-regular file answers EINVAL.
  if (::fstat(fd, &st) != 0) return fail(errno, error_number);
  if (!S_ISREG(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, error_number);
  return f;
}

Result<UniqueFd> create_new_file(const stdfs::path& file, int* error_number) {
  stdfs::path parent;
  std::string name;
  if (!split(file, parent, name)) return fail(EINVAL, error_number);
  auto dir = open_dir_nofollow(parent, error_number);
  if (!dir) return std::move(dir).failure();
  // O_EXCL with O_CREAT fails with EEXIST on any existing name, links included, so an existing
  // file is never truncated or reused.
  int fd = ::openat(dir->get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return fail(errno, error_number);
  return UniqueFd(fd);
}

Result<bool> remove_file(const stdfs::path& file) {
  stdfs::path parent;
  std::string name;
  if (!split(file, parent, name)) return err(reason(EINVAL));
  int e = 0;
  auto dir = open_dir_nofollow(parent, &e);
  if (!dir) {
    // A missing parent folder means the file cannot be there either, so the answer is false rather
    // than an error.
    if (e == ENOENT) return false;
    return std::move(dir).failure();
  }
  // Flags 0 removes only a non-folder entry; a link at the name is removed itself, not its target.
  if (::unlinkat(dir->get(), name.c_str(), 0) != 0) {
    if (errno == ENOENT) return false;
    return err(reason(errno));
  }
  return true;
}

void remove_empty_dir(const stdfs::path& dir) {
  stdfs::path parent;
  std::string name;
  if (!split(dir, parent, name)) return;
  auto p = open_dir_nofollow(parent);
  // AT_REMOVEDIR fails on a folder that still has entries, which is what limits this to empty
  // ones; the result is discarded.
  if (p) ::unlinkat(p->get(), name.c_str(), AT_REMOVEDIR);
}

// Empties the folder open as `fd` (taken over), then the caller removes it.
static int empty_folder(int parent_fd, const char* name, int depth) {
  // The depth is capped at 4096 levels, answering ELOOP beyond that, so the recursion stays
  // bounded.
  if (depth > 4096) return ELOOP;
  // O_NOFOLLOW refuses a folder that was replaced by a link between the caller's fstatat check and
  // this open.
  int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  // On success fdopendir owns fd and closedir closes it later; only on failure is fd closed here.
  DIR* d = ::fdopendir(fd);
  if (!d) {
    int e = errno;
    ::close(fd);
    return e;
  }
  int result = 0;
  std::vector<std::string> names;
  // All names are gathered before any is deleted, so removing entries never disturbs the ongoing
  // readdir.
  while (dirent* ent = ::readdir(d)) {
    std::string n = ent->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
  }
  for (const auto& n : names) {
    struct stat st {};
    // Each child is examined without following links, and one that vanished meanwhile (ENOENT) is
    // skipped quietly. Only the first error is kept, and the loop goes on removing what it can.
    if (::fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT && !result) result = errno;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      // A subfolder is emptied and then removed. Its failure is recorded but does not stop the
      // siblings from being tried.
      if (int e = empty_folder(fd, n.c_str(), depth + 1); e && !result) result = e;
      if (::unlinkat(fd, n.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT && !result) result = errno;
    } else if (::unlinkat(fd, n.c_str(), 0) != 0 && errno != ENOENT && !result) {
      result = errno;
    }
  }
  ::closedir(d);
  return result;
}

Status remove_tree(const stdfs::path& dir) {
  stdfs::path parent;
  std::string name;
  if (!split(dir, parent, name)) return err(reason(EINVAL));
  int e = 0;
  auto p = open_dir_nofollow(parent, &e);
  if (!p) {
    if (e == ENOENT) return {};
    return std::move(p).failure();
  }
  struct stat st {};
  // A link at the folder's name is seen as a link, not as its target, and is then unlinked below
  // as a plain entry.
  if (::fstatat(p->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return err(reason(errno));
  }
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(p->get(), name.c_str(), 0) != 0 && errno != ENOENT) return err(reason(errno));
    return {};
  }
  // The contents go first because AT_REMOVEDIR can only remove the folder once it is empty.
  if (int r = empty_folder(p->get(), name.c_str(), 0); r) return err(reason(r));
  if (::unlinkat(p->get(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return err(reason(errno));
  return {};
}

}  // namespace orbo::fs
