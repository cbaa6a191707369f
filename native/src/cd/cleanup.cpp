#include "cd/cleanup.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/audio_folder.h"
#include "audio/library_paths.h"
#include "audio/safe_fs.h"
#include "cd/rip_job.h"
#include "platform/fs.h"
#include "store/backups.h"
#include "store/collection_file.h"
#include "store/data_folder.h"

namespace orbo::cd {

namespace stdfs = std::filesystem;

namespace {

struct CollectionTexts {
  std::vector<std::string> texts;
  bool complete = true;

  void add(const stdfs::path& file) {
    if (fs::lkind(file) == fs::Kind::Missing) return;
    auto bytes = fs::read_file(file);
    if (!bytes || !nlohmann::json::accept(*bytes)) {
      complete = false;
      return;
    }
    texts.push_back(std::move(*bytes));
  }
  bool names(const std::string& entry) const {
    for (const auto& t : texts)
      if (t.find(entry) != std::string::npos) return true;
    return false;
  }
};

CollectionTexts gather(const stdfs::path& data) {
  CollectionTexts c;
  c.add(data / kCollectionName);
  c.add(data / kPreviousName);
  const stdfs::path backups = data / kBackupsFolder;
  if (fs::lkind(backups) == fs::Kind::Missing) return c;
  std::error_code ec;
  auto it = stdfs::directory_iterator(backups, ec);
  for (; !ec && it != stdfs::directory_iterator(); it.increment(ec))
    if (is_daily_backup_name(it->path().filename().string())) c.add(it->path());
  if (ec) c.complete = false;
  return c;
}

// The process number of a work folder's name "rip-<pid>-<rest>", or -1.
long folder_pid(const std::string& name) {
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
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Deletes the adopted files no collection text names; false when the folder must stay.
bool remove_unclaimed(const stdfs::path& folder, const stdfs::path& audio_root, const CollectionTexts& texts) {
  auto bytes = fs::read_file(folder / "adopted.json");
  if (!bytes) return false;
  auto list = nlohmann::json::parse(*bytes, nullptr, false);
  if (!list.is_array()) return false;
  for (const auto& e : list)
    if (!e.is_string()) return false;
  const stdfs::path root = audio::canonical_or_empty(audio_root);
  if (root.empty()) return false;
  const std::string prefix = folder.filename().string() + "-track-";
  for (const auto& e : list) {
    const std::string entry = e.get<std::string>();
    const auto slash = entry.find('/');
    if (slash == std::string::npos || entry.find('/', slash + 1) != std::string::npos) continue;
    const std::string id = entry.substr(0, slash), name = entry.substr(slash + 1);
    if (!audio::valid_item_id(id) || name.rfind(prefix, 0) != 0 || name.find('\\') != std::string::npos ||
        !(ends_with(name, ".wav") || ends_with(name, ".flac")))
      continue;
    if (texts.names(entry)) continue;  // a collection or backup names it: keep it
    const stdfs::path file = root / id / name;
    const auto k = fs::lkind(file);
    if (k == fs::Kind::Missing) continue;
    if (k == fs::Kind::Other) {
      struct stat st {};
      if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return false;
    }
    const stdfs::path dir = audio::canonical_or_empty(file.parent_path());
    if (dir.empty() || !audio::inside_or_same(dir, root)) continue;
    if (!audio::remove_file(dir / name)) return false;
  }
  return true;
}

}  // namespace

void cleanup_abandoned_imports() {
  try {
    auto imports = imports_folder();
    auto data = data_folder();
    if (!imports || !data) return;
    const CollectionTexts texts = gather(*data);
    auto audio_root = audio::locate_audio_folder();
    if (!audio_root) return;

    std::error_code ec;
    std::vector<stdfs::path> folders;
    for (auto it = stdfs::directory_iterator(*imports, ec); !ec && it != stdfs::directory_iterator(); it.increment(ec))
      folders.push_back(it->path());
    if (ec) return;
    for (const auto& folder : folders) {
      const long pid = folder_pid(folder.filename().string());
      if (pid < 0 || fs::lkind(folder) != fs::Kind::Directory) continue;
      if (process_alive(pid)) continue;
      if (fs::lkind(folder / "adopted.json") == fs::Kind::Missing) {
        delete_work_folder(folder);
        continue;
      }
      if (!texts.complete) continue;
      if (remove_unclaimed(folder, *audio_root, texts)) delete_work_folder(folder);
    }
  } catch (...) {
    // The clean-up never stops the program.
  }
}

}  // namespace orbo::cd
