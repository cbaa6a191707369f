/*
 * Copies the audio library into a folder the user picked and points the setting at the copy.
 * move_library takes the lock and checks the pick. It then makes a staging folder with a unique
 * name next to the target, fills it with copy_library, renames it over an empty or missing target
 * without replacing anything, and rewrites the location setting. copy_library walks the tree with
 * an explicit stack and reaches each entry through folder descriptors opened without following
 * links. After the staging folder exists, the StagingCleanup destructor removes it on every exit
 * that leaves it in place.
 */
#include "audio/library_move.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/audio_folder.h"
#include "audio/audio_texts.h"
#include "audio/link_check.h"
#include "platform/nofollow.h"
#include "audio/verified_copy.h"
#include "platform/fs.h"
#include "store/data_folder.h"

namespace orbo::audio {

namespace {

// Entry names of a folder in listing order; false when it cannot be listed.
bool list_names(const stdfs::path& dir, std::vector<std::string>& names) {
  auto fd = fs::open_dir_nofollow(dir);
  if (!fd) return false;
  // "." is reopened as a separate descriptor because fdopendir takes that descriptor over and
  // closedir closes it, while fd stays owned by its handle.
  int lfd = ::openat(fd->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lfd < 0) return false;
  DIR* d = ::fdopendir(lfd);
  if (!d) {
    ::close(lfd);
    return false;
  }
  errno = 0;
  bool ok = true;
  for (;;) {
    // errno is reset before each readdir so a null result can be told apart: errno 0 means the end
    // of the listing, and any other value is a read error.
    errno = 0;
    dirent* e = ::readdir(d);
    if (!e) {
      ok = errno == 0;
      break;
    }
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
  }
  ::closedir(d);
  return ok;
}

}  // namespace

Status copy_library(const stdfs::path& from, const stdfs::path& staging, const LibraryLimits& limits) {
  struct Folder {
    stdfs::path source, dest;
    int level;
  };
  // The walk is depth-first with an explicit stack, so deep trees need no recursion. level is the
  // depth below `from`, which starts at 0.
  std::vector<Folder> stack{{from, staging, 0}};
  std::size_t seen = 0;
  std::vector<std::string> names;
  while (!stack.empty()) {
    Folder f = std::move(stack.back());
    stack.pop_back();
    names.clear();
    // The names are gathered first and the folder is then opened again for the copy. An entry that
    // vanishes in between fails fstatat and ends the copy.
    if (!list_names(f.source, names)) return err(text::kReadLibrary);
    // Each folder is opened once, without following links; entries are reached relative to it.
    auto src_dir = fs::open_dir_nofollow(f.source);
    if (!src_dir) return err(text::kReadLibrary);
    auto dst_dir = fs::open_dir_nofollow(f.dest);
    if (!dst_dir) return err(text::kCopyLibrary);
    for (const auto& name : names) {
      // seen counts every entry of the whole library, folders included. With the default limit,
      // the 500,001st entry fails the copy.
      if (++seen > limits.max_entries) return err(text::kTooManyFiles);
      struct stat st {};
      if (::fstatat(src_dir->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return err(text::kReadLibrary);
      if (S_ISLNK(st.st_mode)) return err(text::kLibraryLink);
      if (S_ISDIR(st.st_mode)) {
        // A subfolder of a folder at level L is copied at level L+1. With max_listed_level 15, a
        // subfolder inside a level-15 folder is still created at level 16, but one inside a
        // level-16 folder is refused.
        if (f.level > limits.max_listed_level) return err(text::kTooDeep);
        // mkdirat fails on a name that already exists, so nothing in the staging folder is
        // overwritten.
        if (::mkdirat(dst_dir->get(), name.c_str(), 0755) != 0) return err(text::kCopyLibrary);
        stack.push_back({f.source / name, f.dest / name, f.level + 1});
      } else {
        std::uint64_t n = 0;
        // Each entry that is neither a link nor a folder goes through verified_copy_at. The
        // per-file flush is off because syncfs below flushes once for the whole copy.
        ORBO_TRY(verified_copy_at(src_dir->get(), name, dst_dir->get(), name, n, /*flush=*/false));
      }
    }
  }
  // One flush for the whole copy, before it is renamed into place.
  auto dir = fs::open_dir_nofollow(staging);
  if (!dir) return err(text::kVerifyAudioCopy);
  UniqueFd d(::openat(dir->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!d || ::syncfs(d.get()) != 0) return err(text::kVerifyAudioCopy);
  return {};
}

Result<stdfs::path> move_library(const stdfs::path& picked_in, BreakableLock& lock, FileScope& scope,
                                 const LibraryLimits& limits) {
  // guard is declared before cleanup, so the staging folder is removed while the lock is still
  // held.
  auto guard = lock.acquire();
  if (!guard) return err(text::kBusy);
  auto data = data_folder();
  if (!data) return std::move(data).failure();

  // Links are refused on the path as given, before canonicalization would resolve them away.
  ORBO_TRY(check_links(picked_in));
  const stdfs::path picked = canonical_or_empty(picked_in);
  if (picked.empty() || fs::kind(picked) != fs::Kind::Directory) return err(text::kAvailableFolder);

  auto current = locate_audio_folder();
  if (!current) return std::move(current).failure();

  const stdfs::path target = picked / kTargetName;
  ORBO_TRY(check_links(target));
  // When the current library already is the picked folder's ORBO Audio, nothing is copied and that
  // folder is answered.
  if (target == *current) return *current;

  const stdfs::path data_canonical = canonical_or_empty(*data);
  if (data_canonical.empty()) return err(text::kAppFolder);
  // Both directions are checked. For example, with the library at /m/ORBO Audio, picking /m/ORBO
  // Audio gives the target /m/ORBO Audio/ORBO Audio, which lies inside the current library and is
  // refused.
  if (inside_or_same(target, *current) || inside_or_same(*current, target) || inside_or_same(target, data_canonical) ||
      inside_or_same(data_canonical, target))
    return err(text::kOutside);

  // An existing target is accepted only as an empty folder. A file there cannot be opened as a
  // folder, so it also gives kEmptyTarget.
  if (fs::lkind(target) != fs::Kind::Missing) {
    std::vector<std::string> names;
    if (!list_names(target, names) || !names.empty()) return err(text::kEmptyTarget);
  }

  // The name carries the current time in nanoseconds. If a folder with that name already exists,
  // mkdirat fails instead of reusing it.
  const std::string staging_name = ".orbo-audio-" + std::to_string(fs::now_ns());
  const stdfs::path staging = picked / staging_name;
  {
    auto parent = fs::open_dir_nofollow(picked);
    if (!parent || ::mkdirat(parent->get(), staging_name.c_str(), 0755) != 0) return err(text::kCreateFolder);
  }

  // Whatever happens next, no staging folder stays behind.
  struct StagingCleanup {
    stdfs::path staging, picked;
    ~StagingCleanup() {
      // Removes only a staging folder that still lies directly under picked and passes
      // check_links. After a successful rename staging is Missing, so the new library is left
      // alone.
      if (fs::lkind(staging) != fs::Kind::Missing && staging.parent_path() == picked && check_links(staging))
        (void)fs::remove_tree(staging);
    }
  } cleanup{staging, picked};

  ORBO_TRY(copy_library(*current, staging, limits));

  // The empty target is removed only now, after the copy. AT_REMOVEDIR fails if entries appeared
  // in it in the meantime.
  if (fs::lkind(target) != fs::Kind::Missing) {
    auto parent = fs::open_dir_nofollow(picked);
    if (!parent || ::unlinkat(parent->get(), kTargetName, AT_REMOVEDIR) != 0) return err(text::kNoLongerEmpty);
  }
  {
    auto parent = fs::open_dir_nofollow(picked);
    // renameat2 with RENAME_NOREPLACE: never replace a folder put there meanwhile.
    if (!parent || ::renameat2(parent->get(), staging_name.c_str(), parent->get(), kTargetName, RENAME_NOREPLACE) != 0)
      return err(text::kFinishCopy);
    (void)fs::sync_dir(picked);
  }

  allow_folder(scope, target);
  // JSON text must be UTF-8, so a target whose bytes are not UTF-8 is refused before the setting
  // is written.
  if (!is_utf8(target.native())) return err(text::kChangeFailed);
  const std::string setting = nlohmann::json{{"path", target.native()}}.dump();
  // On failure the old setting stays in force, and the copied library remains at target.
  if (auto s = fs::write_file_atomically(*data / kLocationFile, setting); !s) return err(text::kSaveSetting);
  return target;
}

}  // namespace orbo::audio
