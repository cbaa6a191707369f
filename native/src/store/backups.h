#pragma once
// Daily backups of the collection file, the list of backups the page may choose from, reading
// one back, and recovery: replacing the collection file after setting the current one aside.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/breakable_lock.h"
#include "core/result.h"

namespace orbo {

using json = nlohmann::json;
class CollectionStore;

namespace texts {
inline constexpr const char* kNotABackup = "That is not a backup.";
inline constexpr const char* kCouldNotReadBackup = "Could not read the backup: ";
inline constexpr const char* kBackupUnreadable = "The backup could not be read.";
inline constexpr const char* kCouldNotRecover = "Could not recover the collection.";
inline constexpr const char* kCouldNotPreserve = "Could not preserve the collection.";
inline constexpr const char* kBackupsLinked =
    "The backups folder in ORBO's data folder is a link or junction. ORBO reads backups only from a real folder.";
}  // namespace texts

inline constexpr const char* kBackupsFolder = "backups";
inline constexpr const char* kSetAsidePrefix = "collection.unreadable-";
inline constexpr std::size_t kDailyBackupsKept = 14;

using Clock = std::function<std::chrono::system_clock::time_point()>;

// "YYYY-MM-DD" of the UTC calendar day holding `t`.
std::string utc_date(std::chrono::system_clock::time_point t);

// "collection-" + date + ".json".
std::string daily_backup_name(std::string_view date);

// The daily name rule: exactly 26 characters, "collection-" ... ".json", characters 12 to 21
// digits or "-".
bool is_daily_backup_name(std::string_view name);

// The one check for backup names that come from the page: "collection.backup.json" or a daily
// name; anything else has no path.
std::optional<std::filesystem::path> backup_path(const std::filesystem::path& dataDir, std::string_view name);

// Keeps the collection as it was before the first save of the UTC day `now`, then keeps only
// the newest 14 daily files. Every failure is ignored. `currentBytes` is asked for the text only when
// the day has no backup yet (nullptr: none is made).
void make_daily_backup(const std::filesystem::path& dataDir, const std::function<const std::string*()>& currentBytes,
                       std::chrono::system_clock::time_point now);

// The previous copy first (when readable with a `cds` list), then the daily backups, newest
// first. Each entry: name, date, kind, cds (count), as JSON text with its keys in that order.
Result<std::string> list_backups();

// The backup document as stored.
// The backup's text as stored, checked to be JSON.
Result<std::string> read_backup(std::string_view name);

// Replaces the collection file by the backup (or by an empty collection when `name` is empty),
// after copying the current file aside completely. Takes the collection lock.
Status recover_collection(CollectionStore& store, const std::optional<std::string>& name);

}  // namespace orbo
