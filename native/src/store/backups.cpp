#include "store/backups.h"

#include "core/canonical_json.h"
#include "core/json_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

#include "platform/fs.h"
#include "store/collection_file.h"
#include "store/data_folder.h"

namespace orbo {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kDailyPrefix = "collection-";
constexpr std::string_view kDailySuffix = ".json";
constexpr std::size_t kDailyNameLength = 26;

std::string date_of(std::time_t t) {
  std::tm tm{};
  if (!::gmtime_r(&t, &tm)) return "0000-00-00";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

// Daily file names in `backups`, newest first. Empty when the folder cannot be listed.
std::vector<std::string> daily_names(const stdfs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (is_daily_backup_name(name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end(), std::greater<>());
  return names;
}

// A backup document that has the collection's shape, or nothing.
// The number of items of a backup in the collection's shape, checked without building it.
std::optional<std::size_t> readable_backup(const stdfs::path& dataDir, const stdfs::path& rel) {
  auto bytes = fs::read_below(dataDir, rel);
  if (!bytes) return std::nullopt;
  JsonOutline outline;
  if (!check_json(*bytes, &outline) || outline.type != JsonOutline::Type::Object) return std::nullopt;
  const auto* cds = outline.find("cds");
  if (!cds || cds->type != JsonOutline::Type::Array) return std::nullopt;
  return cds->count;
}

// One entry of the list, its keys in the order the page shows them: name, date, kind, cds.
void append_entry(std::string& out, const std::string& name, const std::string& date, const char* kind, std::size_t items) {
  nlohmann::ordered_json e = nlohmann::ordered_json::object();
  e["name"] = name;
  e["date"] = date;
  e["kind"] = kind;
  e["cds"] = items;
  out += out.size() > 1 ? "," : "";
  out += e.dump();
}

// Copies the current collection file aside under a new name, flushed to the disk. Missing file:
// nothing to keep (false, no error). Any failure leaves no partial copy behind. A link in the
// file's place is moved aside as it is, never read.
Result<bool> set_current_file_aside(const stdfs::path& dataDir) {
  auto aside = dataDir / (std::string(kSetAsidePrefix) + std::to_string(fs::now_ns()) + ".json");
  auto file = dataDir / kCollectionName;
  UniqueFd in(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in) {
    if (errno == ENOENT) return false;
    if (errno == ELOOP) {
      if (::rename(file.c_str(), aside.c_str()) != 0 || !fs::sync_dir(dataDir)) return err(texts::kCouldNotPreserve);
      return true;
    }
    return err(texts::kCouldNotPreserve);
  }
  auto bytes = fs::read_all(in.get());
  if (!bytes) return err(texts::kCouldNotPreserve);
  // Written whole beside it and then given its name, which must be free.
  fs::AtomicFile out(aside);
  if (!out.open() || !out.write(*bytes)) return err(texts::kCouldNotPreserve);
  if (!out.commit_to_new(aside)) {
    if (out.committed()) ::unlink(aside.c_str());  // ours, but not known to be on the disk
    return err(texts::kCouldNotPreserve);
  }
  return true;
}

}  // namespace

std::string utc_date(std::chrono::system_clock::time_point t) {
  return date_of(std::chrono::system_clock::to_time_t(t));
}

std::string daily_backup_name(std::string_view date) {
  return std::string(kDailyPrefix) + std::string(date) + std::string(kDailySuffix);
}

bool is_daily_backup_name(std::string_view name) {
  if (name.size() != kDailyNameLength) return false;
  if (name.substr(0, kDailyPrefix.size()) != kDailyPrefix) return false;
  if (name.substr(name.size() - kDailySuffix.size()) != kDailySuffix) return false;
  for (std::size_t i = 11; i < 21; ++i)
    if (!((name[i] >= '0' && name[i] <= '9') || name[i] == '-')) return false;
  return true;
}

std::optional<stdfs::path> backup_path(const stdfs::path& dataDir, std::string_view name) {
  if (name == kPreviousName) return dataDir / kPreviousName;
  if (is_daily_backup_name(name)) return dataDir / kBackupsFolder / std::string(name);
  return std::nullopt;
}

void make_daily_backup(const stdfs::path& dataDir, const std::function<const std::string*()>& currentBytes,
                       std::chrono::system_clock::time_point now) {
  auto folder = dataDir / kBackupsFolder;
  if (fs::is_link(folder) || !fs::make_dirs(folder)) return;
  auto target = folder / daily_backup_name(utc_date(now));
  if (fs::lkind(target) == fs::Kind::Missing) {
    fs::AtomicFile out(target);
    // Published only if the name is still free: an existing day's backup is never replaced.
    const std::string* bytes = currentBytes();
    if (bytes && out.open() && out.write(*bytes)) (void)out.commit_to_new(target);
  }
  auto names = daily_names(folder);
  for (std::size_t i = kDailyBackupsKept; i < names.size(); ++i) ::unlink((folder / names[i]).c_str());
}

Result<std::string> list_backups() {
  auto dir = data_folder();
  if (!dir) return std::move(dir).failure();
  std::string out = "[";

  auto previous = *dir / kPreviousName;
  if (auto items = readable_backup(*dir, kPreviousName)) {
    struct stat st {};
    if (::stat(previous.c_str(), &st) == 0) append_entry(out, kPreviousName, date_of(st.st_mtime), "previous", *items);
  }

  auto folder = *dir / kBackupsFolder;
  if (fs::is_link(folder)) return err(texts::kBackupsLinked);
  for (const auto& name : daily_names(folder)) {
    if (auto items = readable_backup(*dir, stdfs::path(kBackupsFolder) / name))
      append_entry(out, name, name.substr(11, 10), "daily", *items);
  }
  out += "]";
  return out;
}

Result<std::string> read_backup(std::string_view name) {
  auto dir = data_folder();
  if (!dir) return std::move(dir).failure();
  auto file = backup_path(*dir, name);
  if (!file) return err(texts::kNotABackup);
  if (fs::is_link(*dir / kBackupsFolder)) return err(texts::kBackupsLinked);
  auto bytes = fs::read_below(*dir, file->lexically_relative(*dir));
  if (!bytes) return err(texts::kCouldNotReadBackup + bytes.error());
  if (!check_json(*bytes)) return err(texts::kBackupUnreadable);
  return std::move(*bytes);
}

Status recover_collection(CollectionStore& store, const std::optional<std::string>& name) {
  auto guard = store.lock().acquire();
  if (!guard) return err(texts::kCouldNotRecover);
  auto dir = data_folder();
  if (!dir) return std::move(dir).failure();

  json doc;
  if (!name) {
    doc = json{{"cds", json::array()}, {"meta", json::object()}};
  } else {
    auto file = backup_path(*dir, *name);
    if (!file) return err(texts::kNotABackup);
    if (fs::is_link(*dir / kBackupsFolder)) return err(texts::kBackupsLinked);
    auto bytes = fs::read_below(*dir, file->lexically_relative(*dir));
    if (!bytes) return err(texts::kBackupUnreadable);
    doc = read_json(*bytes);
    if (doc.is_discarded()) return err(texts::kBackupUnreadable);
    if (!has_collection_shape(doc)) return err(ErrorCode::Unreadable, texts::kUnreadable);
  }

  std::string text;
  try {
    text = to_compact_json(doc);
  } catch (const json::exception&) {
    return err(texts::kCouldNotSave);
  }

  auto aside = set_current_file_aside(*dir);
  if (!aside) return std::move(aside).failure();

  Status written = fs::write_file_atomically(*dir / kCollectionName, text);
  // Whatever happened, the reader must look at the file afresh.
  store.forget_known_file();
  if (!written) return err(texts::kCouldNotSave);
  return {};
}

}  // namespace orbo
