#include "audio/audio_add.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "audio/audio_folder.h"
#include "audio/audio_texts.h"
#include "audio/library_paths.h"
#include "audio/safe_fs.h"
#include "platform/fs.h"

namespace orbo::audio {

namespace {

constexpr size_t kCopyBlock = 8192;

// Deletes the files a failed add created.
struct CreatedFiles {
  std::vector<std::filesystem::path> paths;
  bool keep = false;
  ~CreatedFiles() {
    if (keep) return;
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) (void)remove_file(*it);
  }
};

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
  if (!valid_item_id(item_id)) return err(text::kNotCdId);
  if (sources.size() > limits.max_sources) return err(text::kTooManySources);
  if (auto s = fs::make_dirs(item_folder); !s) return err("Could not create " + path_text(item_folder) + ": " + s.error());

  CreatedFiles created;
  std::vector<AddedFile> out;
  out.reserve(sources.size());
  std::vector<char> buf(kCopyBlock);
  for (const auto& src : sources) {
    const std::string src_text = path_text(src.path);
    struct stat st {};
    if (::lstat(src.path.c_str(), &st) != 0) return err("Could not read " + src_text + ": " + fs::reason(errno));
    const std::string file_name = src.path.filename().native();
    if (!S_ISREG(st.st_mode) || !supported_audio_name(file_name)) return err(text::kUnsupported);

    const std::string base = library_name(file_name);
    std::string name;
    UniqueFd out_fd;
    for (;;) {
      name = free_name(item_folder, base);
      int e = 0;
      auto f = create_new_file(item_folder / name, &e);
      if (f) {
        out_fd = std::move(*f);
        break;
      }
      if (e != EEXIST) return err("Could not create audio copy: " + f.error());
    }
    const std::filesystem::path dest = item_folder / name;
    created.paths.push_back(dest);

    UniqueFd in(::open(src.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in) return err("Could not read " + src_text + ": " + fs::reason(errno));
    ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    std::uint64_t total = 0;
    for (;;) {
      ssize_t n = ::read(in.get(), buf.data(), buf.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return err("Could not copy " + src_text + ": " + fs::reason(errno));
      }
      if (n == 0) break;
      int e = 0;
      if (!write_all(out_fd.get(), buf.data(), static_cast<size_t>(n), &e))
        return err("Could not copy " + src_text + ": " + fs::reason(e));
      total += static_cast<std::uint64_t>(n);
    }
    // Start writing the copy back now; the flush below then waits for all copies at once.
    ::sync_file_range(out_fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    int fd = out_fd.release();
    if (::close(fd) != 0) return err("Could not finish audio copy: " + fs::reason(errno));
    out.push_back(AddedFile{item_id + "/" + name, src.shown, total});
  }
  // Every copy is flushed to the disk before the add answers, and so are the new names.
  // One flush of the file system holding the item folder writes them all (and reports a failed
  // write-back of any of them), far faster than one flush per file for many small files.
  if (!created.paths.empty()) {
    auto dir = open_dir_nofollow(item_folder);
    if (!dir) return err("Could not finish audio copy: " + dir.error());
    UniqueFd d(::openat(dir->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!d || ::syncfs(d.get()) != 0) return err("Could not finish audio copy: " + fs::reason(errno));
  }
  created.keep = true;
  return out;
}

Result<std::vector<Source>> walk_audio_folder(const std::filesystem::path& picked_in, const std::filesystem::path& audio_root_in,
                                              const AddLimits& limits) {
  struct stat st {};
  if (::lstat(picked_in.c_str(), &st) != 0) return err(fs::reason(errno));
  if (!S_ISDIR(st.st_mode)) return err(text::kRegularFolder);
  const auto picked = canonical_or_empty(picked_in);
  if (picked.empty()) return err(fs::reason(errno));
  const auto audio_root = canonical_or_empty(audio_root_in);
  if (audio_root.empty()) return err(fs::reason(errno));
  if (inside_or_same(picked, audio_root)) return err(text::kOriginalFolder);

  struct Folder {
    std::filesystem::path path;
    std::string shown;  // relative to the picked folder, "" for itself
    int level;
  };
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
      if (++seen > limits.max_walk_entries) return err(text::kSmallerFolder);
      const auto entry = f.path / name;
      struct stat es {};
      if (::lstat(entry.c_str(), &es) != 0) return err(fs::reason(errno));
      if (S_ISLNK(es.st_mode)) continue;
      const auto canonical = canonical_or_empty(entry);
      if (canonical.empty()) return err(fs::reason(errno));
      if (!inside_or_same(canonical, picked) || canonical == picked || inside_or_same(canonical, audio_root)) continue;
      const std::string shown = f.shown.empty() ? lossy_utf8(name) : f.shown + "/" + lossy_utf8(name);
      if (S_ISDIR(es.st_mode)) {
        if (f.level > limits.max_listed_level) return err(text::kFewerNested);
        stack.push_back({entry, shown, f.level + 1});
      } else if (S_ISREG(es.st_mode) && supported_audio_name(name)) {
        sources.push_back(Source{entry, shown});
        if (sources.size() > limits.max_sources) return err(text::kTooManySources);
      }
    }
  }
  std::sort(sources.begin(), sources.end(), [](const Source& a, const Source& b) { return a.shown < b.shown; });
  return sources;
}

}  // namespace orbo::audio
