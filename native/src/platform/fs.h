#pragma once
// POSIX file helpers shared by every family: reading, safe writing, folder syncing.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/unique_fd.h"

namespace orbo::fs {

namespace stdfs = std::filesystem;

// strerror text for errno values.
std::string reason(int err);

// Nanoseconds since 1970, for temporary and set-aside names.
std::int64_t now_ns();

enum class Kind { Missing, Regular, Directory, Other };
// Kind of the path without following a final symbolic link.
Kind lkind(const stdfs::path& p);
// Kind of the path, following links.
Kind kind(const stdfs::path& p);

// Whole file as bytes; error text is the system's reason.
Result<std::string> read_file(const stdfs::path& p);

// The no-follow walk: from the open folder `dir`, opens each of `parts` in turn, every one but the
// last as a folder and none through a link; the last is opened with `flags` (| O_NOFOLLOW). No
// parts: `dir` itself. A link met on the way fails with ELOOP; `error_number` receives errno.
Result<UniqueFd> walk_below(UniqueFd dir, const std::vector<std::string>& parts, int flags, int mode = 0,
                            int* error_number = nullptr);

// Opens `rel` below the folder `base` one component at a time, following no link on the way (the
// base itself is trusted as named). `rel` has no ".." and is not empty. The last component is
// opened with `flags` (| O_NOFOLLOW); `error_number` receives errno on failure.
Result<UniqueFd> open_below(const stdfs::path& base, const stdfs::path& rel, int flags, int mode = 0,
                            int* error_number = nullptr);
// A whole file below `base`, reached as open_below does.
Result<std::string> read_below(const stdfs::path& base, const stdfs::path& rel);
// Reads everything from an open file.
Result<std::string> read_all(int fd);
// Writes everything, retrying interrupted writes; `error_number` receives errno on failure.
Status write_all(int fd, std::string_view bytes, int* error_number = nullptr);
// Writes the pieces one after another (gathered: a few calls for many pieces).
Status write_all(int fd, std::span<const std::string_view> pieces);
// True when `p` itself is a symbolic link.
bool is_link(const stdfs::path& p);

// Creates the folder and all missing parents; error text is the system's reason.
Status make_dirs(const stdfs::path& p);

// fsync of a folder, so that renames and creations inside it survive a power cut.
Status sync_dir(const stdfs::path& dir);

// Writes bytes to a new file that must not exist yet (O_EXCL), flushes and closes it.
// On failure the partly written file is removed.
Status write_new_file(const stdfs::path& p, std::string_view bytes);

// Copies a regular file over `to` safely (temporary file beside it, flush, rename, folder sync).
Status copy_file_safely(const stdfs::path& from, const stdfs::path& to);

// Makes `to` hold what `from` holds now, for a `from` that is only ever replaced by renaming and
// never written in place: a second name for the same file when the file system allows it (no data
// to write), else a safe copy of `bytes` (the file's current content). With `syncFolder` false the
// new name is not flushed here: the caller syncs the folder itself after its next rename there.
Status preserve_file(const stdfs::path& from, const stdfs::path& to, std::string_view bytes, bool syncFolder = true);
// The same, with the content asked for only when a copy must be written (nullptr: cannot be had).
Status preserve_file(const stdfs::path& from, const stdfs::path& to, const std::function<const std::string*()>& bytes,
                     bool syncFolder = true);

class PendingFlushes;

// A temporary file beside `target`, named <target name>.<ns>.tmp and created only if the name is
// free. commit() flushes, renames it over the target and syncs the folder; destroyed without
// commit() it removes the temporary file.
class AtomicFile {
 public:
  explicit AtomicFile(stdfs::path target);
  // The file `name` in the open folder `dir` (whose path is `folder`): the temporary name is this
  // writer's own (time, process, serial), and neither it nor the target is reached through a link.
  AtomicFile(int dir, const stdfs::path& folder, std::string name);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  Status open();
  Status write(std::string_view bytes);
  Status write(std::span<const std::string_view> pieces);
  // Flushes what was written so far; commit() then flushes only what was written after it.
  Status flush();
  // With `deferred`, nothing is flushed now: the file is renamed into place and its flush is owed
  // to `deferred`, to be paid before anything that names it is saved.
  Status commit(PendingFlushes* deferred = nullptr);
  // Like commit(), but publishes the file only if the target does not exist yet.
  Status commit_to_new(const stdfs::path& target);
  const stdfs::path& temp_path() const { return temp_; }
  // The file is under its final name (a later folder sync may still have failed).
  bool committed() const { return committed_; }

 private:
  Status sync_folder() const;

  stdfs::path target_;
  stdfs::path temp_;
  int dir_ = -1;  // the folder, in the folder-relative form
  std::string name_, tempName_;
  int fd_ = -1;
  bool committed_ = false;
  bool flushed_ = false;
};

// Files written without a flush whose flush is owed before something that names them is saved.
class PendingFlushes {
 public:
  void add(const stdfs::path& file);
  // Flushes every pending file and its folder; a file gone meanwhile needs nothing.
  Status flush();

 private:
  std::mutex mutex_;
  std::vector<stdfs::path> files_;
};

// Writes a whole file safely in one call.
Status write_file_atomically(const stdfs::path& target, std::string_view bytes);

}  // namespace orbo::fs
