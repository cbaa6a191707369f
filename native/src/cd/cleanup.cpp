/*
 * At start-up, looks in the data folder's cd-imports for work folders whose owning process has
 * gone. A folder without an adopted list is deleted at once. For the others, every adopted track
 * file is checked against all collection texts in one scan; the files no text names are deleted,
 * and a folder goes only after all of its own are gone. An exception ends the pass quietly,
 * leaving whatever was not reached.
 */
#include "cd/cleanup.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/audio_folder.h"
#include "audio/library_paths.h"
#include "platform/nofollow.h"
#include "cd/rip_job.h"
#include "core/canonical_json.h"
#include "covers/name_matcher.h"
#include "platform/fs.h"
#include "store/data_folder.h"
#include "store/naming_texts.h"

namespace orbo::cd {

namespace stdfs = std::filesystem;

namespace {

// Which of `entries` some collection text names. `complete` turns false when a text cannot be read.
std::vector<bool> named_entries(const stdfs::path& data, const std::vector<std::string>& entries, bool& complete,
                                CleanupReport& report) {
  // Feeds every text the scan reads into one matcher over all entries, so all folders share a
  // single pass; named[i] answers entries[i].
  NameMatcher matcher(entries);
  const NamingScan scan = scan_naming_texts(data, [&](std::string_view text) { matcher.scan(text); });
  report.textsRead += scan.textsRead;
  complete = scan.complete;
  std::vector<bool> named(entries.size(), false);
  for (std::size_t i = 0; i < entries.size(); ++i) named[i] = matcher.found(i);
  return named;
}

// The process number of a work folder's name "rip-<pid>-<rest>", or -1.
long folder_pid(const std::string& name) {
  // Splits on every "-", so exactly three parts are needed: "rip-123-x" gives 123, while
  // "rip-123-x-y", "rip--x" and "rip-1a-x" give -1. The number may have at most ten digits.
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = name.find('-', start);
    parts.push_back(name.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (parts.size() != 3 || parts[0] != "rip" || parts[1].empty() || parts[1].size() > 10) return -1;
  long pid = 0;
  for (char c : parts[1]) {
    if (c < '0' || c > '9') return -1;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

bool process_alive(long pid) {
  // 0 and numbers beyond pid_t are no process: kill() would reach a whole group instead.
  if (pid <= 0 || pid > INT_MAX) return false;
  // EPERM means the process exists but may not be signalled, so it counts as alive.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The adopted entries of a work folder that are its own tracks ("<id>/<folder>-track-..."), or
// nothing when its list cannot be read.
std::optional<std::vector<std::string>> adopted_entries(const stdfs::path& folder) {
  // Any element that is not a string refuses the whole list; a string of the wrong shape is only
  // left out.
  auto bytes = fs::read_file(folder / "adopted.json");
  if (!bytes || !check_json(*bytes)) return std::nullopt;
  auto list = nlohmann::json::parse(*bytes, nullptr, false);
  if (!list.is_array()) return std::nullopt;
  for (const auto& e : list)
    if (!e.is_string()) return std::nullopt;
  // An entry passes only as "<valid id>/<folder>-track-...", with one slash, no backslash and a
  // .wav or .flac ending; e.g. "abc/rip-12-x-track-01.flac" for folder rip-12-x.
  const std::string prefix = folder.filename().string() + "-track-";
  std::vector<std::string> out;
  for (const auto& e : list) {
    const std::string entry = e.get<std::string>();
    const auto slash = entry.find('/');
    if (slash == std::string::npos || entry.find('/', slash + 1) != std::string::npos) continue;
    const std::string id = entry.substr(0, slash), name = entry.substr(slash + 1);
    if (!audio::valid_item_id(id) || name.rfind(prefix, 0) != 0 || name.find('\\') != std::string::npos ||
        !(ends_with(name, ".wav") || ends_with(name, ".flac")))
      continue;
    out.push_back(entry);
  }
  return out;
}

// Deletes the listed files; false when the folder must stay.
bool remove_unclaimed(const stdfs::path& audio_root, const std::vector<std::string>& unclaimed) {
  // A missing file counts as already gone. A link in a file's place keeps the folder, and a file
  // whose canonical folder lies outside the audio root is passed over without deleting it.
  const stdfs::path root = audio::canonical_or_empty(audio_root);
  if (root.empty()) return false;
  for (const auto& entry : unclaimed) {
    const auto slash = entry.find('/');
    const std::string id = entry.substr(0, slash), name = entry.substr(slash + 1);
    const stdfs::path file = root / id / name;
    const auto k = fs::lkind(file);
    if (k == fs::Kind::Missing) continue;
    if (k == fs::Kind::Other) {
      struct stat st {};
      if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return false;
    }
    const stdfs::path dir = audio::canonical_or_empty(file.parent_path());
    if (dir.empty() || !audio::inside_or_same(dir, root)) continue;
    if (!fs::remove_file(dir / name)) return false;
  }
  return true;
}

}  // namespace

CleanupReport cleanup_abandoned_imports() {
  CleanupReport report;
  try {
    // No import folder (or one that is a link): nothing was ever left, and nothing is read.
    auto data = data_folder();
    if (!data) return report;
    const stdfs::path imports = *data / "cd-imports";
    if (fs::lkind(imports) != fs::Kind::Directory) return report;

    std::error_code ec;
    std::vector<stdfs::path> folders;
    for (auto it = stdfs::directory_iterator(imports, ec); !ec && it != stdfs::directory_iterator(); it.increment(ec))
      folders.push_back(it->path());
    if (ec) return report;
    // Folders of finished imports, with the entries they adopted.
    std::vector<std::pair<stdfs::path, std::vector<std::string>>> adopted;
    for (const auto& folder : folders) {
      const long pid = folder_pid(folder.filename().string());
      if (pid < 0 || fs::lkind(folder) != fs::Kind::Directory) continue;
      // A live owner may still be importing, so its folder is left.
      if (process_alive(pid)) continue;
      // Without an adopted list nothing reached the library, so the folder is deleted without
      // reading any collection text.
      if (fs::lkind(folder / "adopted.json") == fs::Kind::Missing) {
        delete_work_folder(folder);
        ++report.foldersRemoved;
        continue;
      }
      // An unreadable list leaves its folder for a later start.
      if (auto entries = adopted_entries(folder)) adopted.emplace_back(folder, std::move(*entries));
    }
    if (adopted.empty()) return report;

    auto audio_root = audio::locate_audio_folder();
    if (!audio_root) return report;
    std::vector<std::string> all;
    for (const auto& [folder, entries] : adopted) all.insert(all.end(), entries.begin(), entries.end());
    bool complete = true;
    const std::vector<bool> named = named_entries(*data, all, complete, report);
    // With some text unread, a file that is still named could be deleted, so nothing is removed in
    // this pass.
    if (!complete) return report;
    // `at` walks `named` in the same order in which `all` was built, folder by folder.
    std::size_t at = 0;
    for (const auto& [folder, entries] : adopted) {
      std::vector<std::string> unclaimed;
      for (const auto& e : entries)
        if (!named[at++]) unclaimed.push_back(e);
      if (remove_unclaimed(*audio_root, unclaimed)) {
        delete_work_folder(folder);
        ++report.foldersRemoved;
      }
    }
  } catch (...) {
    // The clean-up never stops the program.
  }
  return report;
}

}  // namespace orbo::cd
