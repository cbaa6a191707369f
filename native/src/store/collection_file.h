#pragma once
// The collection file: reading it, saving it safely, keeping the previous copy.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/breakable_lock.h"
#include "core/result.h"

namespace orbo {

using json = nlohmann::json;

namespace texts {
inline constexpr const char* kUnreadable = "collection_unreadable";
inline constexpr const char* kCouldNotLoad = "Could not load the collection.";
inline constexpr const char* kCouldNotSave = "Could not save the collection.";
inline constexpr const char* kBadShape = "The collection is not in the expected shape.";
inline constexpr const char* kNoPrevious = "Could not preserve the previous save.";
}  // namespace texts

inline constexpr const char* kCollectionName = "collection.json";
inline constexpr const char* kPreviousName = "collection.backup.json";

// True for an object whose `cds` is an array.
bool has_collection_shape(const json& doc);

// Compact JSON, object keys in ascending byte order at every level.
// Throws nlohmann::json::exception on text that is not valid UTF-8.
std::string to_compact_json(const json& doc);

// Checks collection text: "collection_unreadable" when it is not JSON or not in shape.
Status check_collection(std::string_view text);

class CollectionStore {
 public:
  // The text of collection.json as it was before this save, read only when asked for (nullptr when
  // it cannot be read).
  using CurrentBytes = std::function<const std::string*()>;
  // Hook run after the previous copy is made and before the new file is written; it makes the
  // daily backup. Its failures are its own business: it never fails the save.
  using DailyBackupHook = std::function<void(const std::filesystem::path& dataDir, const CurrentBytes& currentBytes)>;

  // Runs before the new file is written (flushes owed by files the document names); a failure
  // fails the save.
  using BeforeWriteHook = std::function<Status()>;
  void set_before_write_hook(BeforeWriteHook hook) { before_write_ = std::move(hook); }

  BreakableLock& lock() { return lock_; }
  void set_daily_backup_hook(DailyBackupHook hook) { daily_backup_ = std::move(hook); }

  // The collection's text as stored (an object whose `cds` is an array), or {"cds":[]}.
  Result<std::string> load_text();
  // `canonicalDoc` is the document's compact, key-sorted text, already checked to be in shape.
  Status save_canonical(std::string_view canonicalDoc);

  // A save whose text is made from the file as it is now, under the collection lock, with the same
  // refusals, previous copy, daily backup and safe write as save_canonical. `derive` gets the
  // current text (read when first asked for, unless it was read already; nullptr when it cannot be
  // read) and, when the file is the one last read or written here, its hash; it fills the new
  // canonical text or refuses (nothing is written then). `saved` runs, still under the lock, with
  // the hash of the text written.
  // The new text comes as pieces written one after another, which stay valid until `saved` runs.
  using Derive = std::function<Status(const CurrentBytes& current, std::optional<std::uint64_t> sameAs, std::vector<std::string_view>& out)>;
  Status save_derived(const Derive& derive, const std::function<void(std::uint64_t)>& saved);

  // Runs `use`, under the collection lock, with the text of collection.json and its hash, when the
  // file is still the one last read good or written here, its text is at most `limit` bytes and
  // `wanted` says yes to its hash. False when it did not run.
  bool with_known_text(std::size_t limit, const std::function<bool(std::uint64_t)>& wanted,
                       const std::function<void(std::string_view text, std::uint64_t hash)>& use);

  // Forget what the reader knows of the file (after another writer replaced it, e.g. recovery).
  void forget_known_file();
  // True when `bytes` are the text last read good or written here (same size and hash), so that
  // the collection reader need not run on them again.
  bool checked(std::string_view bytes) const { return known_good(bytes); }

 private:
  enum class Read { Missing, Good, Unreadable };
  // Reads collection.json into `bytes` and checks it (skipped when it is the text last seen good).
  Read read_current(const std::filesystem::path& file, std::string& bytes);
  void remember(std::string_view bytes);
  void remember(std::size_t size, std::size_t hash);
  bool known_good(std::string_view bytes) const;
  std::optional<std::pair<std::size_t, std::size_t>> known() const;
  // Where collection.json is and when it last changed, as seen when it was last read good or written.
  struct FileIdentity {
    std::uint64_t dev = 0, ino = 0, size = 0;
    std::int64_t mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
    bool operator==(const FileIdentity&) const = default;
  };
  static std::optional<FileIdentity> identity_of(const std::filesystem::path& file);
  // True when collection.json is still the very file last read good or written here, untouched since.
  bool unchanged_since_seen(const std::filesystem::path& file) const;
  Status write_locked(const std::filesystem::path& dir, Read state, const CurrentBytes& current, std::span<const std::string_view> text);

  BreakableLock lock_;
  DailyBackupHook daily_backup_;
  BeforeWriteHook before_write_;
  mutable std::mutex known_mutex_;
  std::optional<std::pair<std::size_t, std::size_t>> known_;  // size and hash of the last good text
  std::optional<FileIdentity> seen_;  // collection.json when its text was last read good or written
};

}  // namespace orbo
