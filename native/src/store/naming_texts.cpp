#include "store/naming_texts.h"

#include <string>
#include <vector>

#include "platform/fs.h"
#include "store/backups.h"
#include "store/collection_file.h"

namespace orbo {

namespace stdfs = std::filesystem;

namespace {

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The names below `dataDir` that may name files, the collection first; false when a folder that
// holds some cannot be listed.
bool naming_files(const stdfs::path& dataDir, std::vector<stdfs::path>& out) {
  out = {kCollectionName};
  std::error_code ec;
  for (stdfs::directory_iterator it(dataDir, ec), end; it != end; it.increment(ec)) {
    if (ec) return false;
    const std::string n = it->path().filename().string();
    if (n.rfind(kSetAsidePrefix, 0) == 0 && ends_with(n, ".json")) out.emplace_back(n);
  }
  if (ec) return false;
  out.emplace_back(kPreviousName);
  const stdfs::path backups = dataDir / kBackupsFolder;
  if (fs::lkind(backups) == fs::Kind::Missing) return true;
  for (stdfs::directory_iterator it(backups, ec), end; it != end; it.increment(ec)) {
    if (ec) return false;
    const std::string n = it->path().filename().string();
    if (is_daily_backup_name(n)) out.push_back(stdfs::path(kBackupsFolder) / n);
  }
  return !ec;
}

}  // namespace

NamingScan scan_naming_texts(const stdfs::path& dataDir, const std::function<void(std::string_view)>& scan) {
  NamingScan result;
  std::vector<stdfs::path> files;
  if (!naming_files(dataDir, files)) {
    result.complete = false;
    return result;
  }
  for (const auto& rel : files) {
    // Only the collection must be there; a text that is gone names nothing.
    if (rel != kCollectionName && fs::lkind(dataDir / rel) == fs::Kind::Missing) continue;
    ++result.textsRead;
    auto text = fs::read_below(dataDir, rel);
    if (!text || !check_collection(*text)) {
      result.complete = false;
      return result;
    }
    scan(*text);
  }
  return result;
}

}  // namespace orbo
