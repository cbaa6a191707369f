/*
 * Adds audio to an item in two ways. copy_into_item checks its input, clears partial copies left
 * behind by dead processes, and copies each source under a partial name. It then flushes the file
 * system once and renames each copy to a free library name, while a CreatedFiles guard deletes
 * every file made if the call returns early. walk_audio_folder collects the supported regular
 * files below a picked folder with an explicit stack, skipping links and anything that resolves
 * outside that folder or inside the audio folder, under limits on entries, depth and file count,
 * and sorts the result by shown path.
 */
#include "audio/audio_add.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string_view>

#include "audio/audio_folder.h"
#include "audio/audio_texts.h"
#include "audio/library_paths.h"
#include "platform/nofollow.h"
#include "platform/fs.h"

namespace orbo::audio {

namespace {

constexpr size_t kCopyBlock = 8192;

// Deletes the files a failed add created.
struct CreatedFiles {
  // Paths in creation order; the destructor deletes them newest first unless keep was set by a
  // successful return.
  std::vector<std::filesystem::path> paths;
  bool keep = false;
  ~CreatedFiles() {
    if (keep) return;
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) (void)fs::remove_file(*it);
  }
};

constexpr std::string_view kPartialPrefix = ".orbo-add-";
constexpr std::string_view kPartialSuffix = ".partial";

// ".orbo-add-<process>-<ns>-<k>.partial"
std::string partial_name(std::size_t k) {
  // For example, process 4321 gets ".orbo-add-4321-<ns>-0.partial" for its first copy; the pid
  // lets remove_stale_partials tell whether the writer still runs, and the time and index keep one
  // process's names apart.
  return std::string(kPartialPrefix) + std::to_string(::getpid()) + "-" + std::to_string(fs::now_ns()) + "-" +
         std::to_string(k) + std::string(kPartialSuffix);
}

// Removes partial copies left in the folder by adds of processes that no longer run.
void remove_stale_partials(int dir) {
  int listFd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = listFd < 0 ? nullptr : ::fdopendir(listFd);
  if (!d) {
    if (listFd >= 0) ::close(listFd);
    return;
  }
  std::vector<std::string> stale;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    // The name must be longer than prefix and suffix together, so a bare ".orbo-add-.partial" is
    // ignored.
    if (n.size() <= kPartialPrefix.size() + kPartialSuffix.size() || n.substr(0, kPartialPrefix.size()) != kPartialPrefix ||
        n.substr(n.size() - kPartialSuffix.size()) != kPartialSuffix)
      continue;
    std::string_view rest = n.substr(kPartialPrefix.size());
    long pid = 0;
    std::size_t i = 0;
    // Reads at most ten digits: for ".orbo-add-4321-..." this gives 4321 and stops at the dash.
    for (; i < rest.size() && i < 10 && rest[i] >= '0' && rest[i] <= '9'; ++i) pid = pid * 10 + (rest[i] - '0');
    // Names without a digit, without a dash right after the digits, or with a pid outside 1 to
    // INT_MAX are left alone; an eleven-digit number stops at a digit rather than a dash and is
    // skipped.
    if (i == 0 || i >= rest.size() || rest[i] != '-' || pid <= 0 || pid > INT_MAX) continue;
    // Signal 0 only probes for the process: success or EPERM (it exists under another user) keeps
    // the file, and only a failed probe marks it stale. A reused pid keeps its file until that
    // process ends.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) continue;
    stale.emplace_back(n);
  }
  ::closedir(d);
  // Deletion waits until the listing is closed, so the folder is not changed while readdir walks
  // it.
  for (const auto& n : stale) ::unlinkat(dir, n.c_str(), 0);
}

// Any entry that is not Missing counts as taken: "track.flac" becomes "track (2).flac", then
// "track (3).flac", and so on.
std::string free_name(const std::filesystem::path& folder, const std::string& name) {
  if (fs::lkind(folder / name) == fs::Kind::Missing) return name;
  std::string stem, ext;
  split_name(name, stem, ext);
  for (unsigned long n = 2;; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
    if (fs::lkind(folder / candidate) == fs::Kind::Missing) return candidate;
  }
}

}  // namespace

Result<std::vector<AddedFile>> copy_into_item(const std::string& item_id, const std::filesystem::path& item_folder,
                                              const std::vector<Source>& sources, const AddLimits& limits) {
  // These checks run before anything is created, so refusing here leaves the disk untouched.
  if (!valid_item_id(item_id)) return err(text::kNotCdId);
  if (sources.size() > limits.max_sources) return err(text::kTooManySources);
  if (auto s = fs::make_dirs(item_folder); !s) return err("Could not create " + path_text(item_folder) + ": " + s.error());

  auto dir = fs::open_dir_nofollow(item_folder);
  if (!dir) return err("Could not create " + path_text(item_folder) + ": " + dir.error());
  // Stale partials are cleared before this call writes its own, which carry a live pid and so are
  // never removed here.
  remove_stale_partials(dir->get());

  // Each copy is written under a partial name of this process and takes its library name only
  // once it is whole and flushed: a copy cut short (the program killed) never looks like a track.
  CreatedFiles created;
  struct Copied {
    std::string partial, base, shown;
    std::uint64_t size;
  };
  std::vector<Copied> copied;
  copied.reserve(sources.size());
  std::vector<char> buf(kCopyBlock);
  for (const auto& src : sources) {
    const std::string src_text = path_text(src.path);
    struct stat st {};
    // lstat does not follow links, so a link source is not S_ISREG and is refused as unsupported.
    if (::lstat(src.path.c_str(), &st) != 0) return err("Could not read " + src_text + ": " + fs::reason(errno));
    const std::string file_name = src.path.filename().native();
    if (!S_ISREG(st.st_mode) || !supported_audio_name(file_name)) return err(text::kUnsupported);

    const std::string partial = partial_name(copied.size());
    // O_EXCL and O_NOFOLLOW make the create fail rather than reuse an existing entry or write
    // through a link.
    UniqueFd out_fd(::openat(dir->get(), partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!out_fd) return err("Could not create audio copy: " + fs::reason(errno));
    // Recorded right after creation so that any later failure deletes this partial.
    created.paths.push_back(item_folder / partial);

    // O_NOFOLLOW refuses a source swapped for a link since the lstat, and O_NONBLOCK keeps the
    // open from waiting if it became a FIFO.
    UniqueFd in(::open(src.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in) return err("Could not read " + src_text + ": " + fs::reason(errno));
    ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    std::uint64_t total = 0;
    for (;;) {
      ssize_t n = ::read(in.get(), buf.data(), buf.size());
      if (n < 0) {
        // An interrupted read is retried; a read of 0 bytes ends the copy.
        if (errno == EINTR) continue;
        return err("Could not copy " + src_text + ": " + fs::reason(errno));
      }
      if (n == 0) break;
      int e = 0;
      if (!fs::write_all(out_fd.get(), std::string_view(buf.data(), static_cast<size_t>(n)), &e))
        return err("Could not copy " + src_text + ": " + fs::reason(e));
      total += static_cast<std::uint64_t>(n);
    }
    // Start writing the copy back now; the flush below then waits for all copies at once.
    ::sync_file_range(out_fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    // Released before closing so a close error is reported instead of being dropped by UniqueFd's
    // destructor, and the descriptor is not closed twice.
    int fd = out_fd.release();
    if (::close(fd) != 0) return err("Could not finish audio copy: " + fs::reason(errno));
    // The size recorded is the number of bytes actually copied, not the size lstat reported.
    copied.push_back(Copied{partial, library_name(file_name), src.shown, total});
  }
  // Every copy is flushed to the disk before it takes its name. One flush of the file system
  // holding the item folder writes them all (and reports a failed write-back of any of them),
  // far faster than one flush per file for many small files.
  if (copied.empty()) {
    // With no sources nothing was created; the empty list is returned without a flush.
    created.keep = true;
    return std::vector<AddedFile>{};
  }
  UniqueFd d(::openat(dir->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // syncfs flushes the whole file system that holds the item folder, covering every partial copy
  // at once.
  if (!d || ::syncfs(d.get()) != 0) return err("Could not finish audio copy: " + fs::reason(errno));
  std::vector<AddedFile> out;
  out.reserve(copied.size());
  for (std::size_t k = 0; k < copied.size(); ++k) {
    std::string name;
    // free_name only checks; if another entry takes the name before the rename, RENAME_NOREPLACE
    // fails with EEXIST and the next free name is tried.
    for (;;) {
      name = free_name(item_folder, copied[k].base);
      if (::renameat2(dir->get(), copied[k].partial.c_str(), dir->get(), name.c_str(), RENAME_NOREPLACE) == 0) break;
      if (errno != EEXIST) return err("Could not finish audio copy: " + fs::reason(errno));
    }
    // Partials were recorded in the same order as copied, so index k points at this file; the
    // final name replaces the partial one so a later failure deletes the renamed file.
    created.paths[k] = item_folder / name;
    // For example, item "abc" and name "track (2).flac" give "abc/track (2).flac".
    out.push_back(AddedFile{item_id + "/" + name, copied[k].shown, copied[k].size});
  }
  // Flushing the folder makes the renames durable; only then is the result kept.
  if (::fsync(d.get()) != 0) return err("Could not finish audio copy: " + fs::reason(errno));
  created.keep = true;
  return out;
}

Result<std::vector<Source>> walk_audio_folder(const std::filesystem::path& picked_in, const std::filesystem::path& audio_root_in,
                                              const AddLimits& limits) {
  struct stat st {};
  // lstat here refuses a link to a folder as the picked folder.
  if (::lstat(picked_in.c_str(), &st) != 0) return err(fs::reason(errno));
  if (!S_ISDIR(st.st_mode)) return err(text::kRegularFolder);
  const auto picked = canonical_or_empty(picked_in);
  if (picked.empty()) return err(fs::reason(errno));
  const auto audio_root = canonical_or_empty(audio_root_in);
  if (audio_root.empty()) return err(fs::reason(errno));
  // A picked folder inside the audio folder, or the audio folder itself, is refused.
  if (inside_or_same(picked, audio_root)) return err(text::kOriginalFolder);

  struct Folder {
    std::filesystem::path path;
    std::string shown;  // relative to the picked folder, "" for itself
    int level;
  };
  // Depth-first order does not matter, because the result is sorted at the end.
  std::vector<Folder> stack{{picked, "", 0}};
  std::vector<Source> sources;
  std::size_t seen = 0;
  while (!stack.empty()) {
    Folder f = std::move(stack.back());
    stack.pop_back();
    DIR* d = ::opendir(f.path.c_str());
    if (!d) return err(std::string(text::kReadPickedFolder) + fs::reason(errno));
    std::vector<std::string> names;
    for (;;) {
      // errno is cleared so that a null from readdir can tell the end of the listing from an
      // error.
      errno = 0;
      dirent* e = ::readdir(d);
      if (!e) {
        int e2 = errno;
        if (e2 != 0) {
          ::closedir(d);
          return err(std::string(text::kReadPickedFolder) + fs::reason(e2));
        }
        break;
      }
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(std::move(n));
    }
    ::closedir(d);
    for (const auto& name : names) {
      // Every entry counts, including links and files that are skipped.
      if (++seen > limits.max_walk_entries) return err(text::kSmallerFolder);
      const auto entry = f.path / name;
      struct stat es {};
      if (::lstat(entry.c_str(), &es) != 0) return err(fs::reason(errno));
      if (S_ISLNK(es.st_mode)) continue;
      const auto canonical = canonical_or_empty(entry);
      if (canonical.empty()) return err(fs::reason(errno));
      // Skips entries that resolve outside the picked folder or to it (for example through a bind
      // mount), and anything inside the audio folder.
      if (!inside_or_same(canonical, picked) || canonical == picked || inside_or_same(canonical, audio_root)) continue;
      const std::string shown = f.shown.empty() ? lossy_utf8(name) : f.shown + "/" + lossy_utf8(name);
      if (S_ISDIR(es.st_mode)) {
        // The picked folder is level 0; a subfolder found in a level 16 folder fails, so levels 0
        // to 16 are listed.
        if (f.level > limits.max_listed_level) return err(text::kFewerNested);
        stack.push_back({entry, shown, f.level + 1});
      } else if (S_ISREG(es.st_mode) && supported_audio_name(name)) {
        sources.push_back(Source{entry, shown});
        // Checked after the push, so the file after max_sources is the one that fails.
        if (sources.size() > limits.max_sources) return err(text::kTooManySources);
      }
    }
  }
  // std::string comparison gives byte order, so "B" sorts before "a".
  std::sort(sources.begin(), sources.end(), [](const Source& a, const Source& b) { return a.shown < b.shown; });
  return sources;
}

}  // namespace orbo::audio
