#include "store/collection_file.h"

#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <cerrno>
#include <future>
#include <span>
#include <system_error>

#include "core/canonical_json.h"
#include "platform/fs.h"
#include "store/data_folder.h"

namespace orbo {

namespace stdfs = std::filesystem;

bool has_collection_shape(const json& doc) {
  if (!doc.is_object()) return false;
  auto it = doc.find("cds");
  return it != doc.end() && it->is_array();
}

std::string to_compact_json(const json& doc) {
  // nlohmann's object type is an ordered map over std::string, whose comparison is by unsigned
  // bytes: keys come out in ascending byte order at every level.
  return doc.dump(-1, ' ', false, json::error_handler_t::strict);
}

Status check_collection(std::string_view text) {
  JsonOutline outline;
  if (!check_json(text, &outline) || outline.type != JsonOutline::Type::Object) return err(ErrorCode::Unreadable, texts::kUnreadable);
  const auto* cds = outline.find("cds");
  if (!cds || cds->type != JsonOutline::Type::Array) return err(ErrorCode::Unreadable, texts::kUnreadable);
  return {};
}

namespace {
std::size_t hash_of(std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

// The hash of the pieces' concatenation (the same as hash_of the whole text).
std::size_t hash_of(std::span<const std::string_view> pieces) {
  if (pieces.size() == 1) return hash_of(pieces[0]);
  XXH3_state_t* state = XXH3_createState();
  if (!state) throw std::bad_alloc();
  XXH3_64bits_reset(state);
  for (const auto& p : pieces) XXH3_64bits_update(state, p.data(), p.size());
  const std::size_t h = XXH3_64bits_digest(state);
  XXH3_freeState(state);
  return h;
}

// collection.json's bytes, read at most once and only when something asks for them.
struct LazyBytes {
  explicit LazyBytes(stdfs::path f) : file(std::move(f)) {}

  stdfs::path file;
  std::string text;
  bool have = false;
  bool failed = false;

  const std::string* get() {
    if (!have && !failed) {
      if (auto r = fs::read_below(file.parent_path(), file.filename())) {
        text = std::move(*r);
        have = true;
      } else {
        failed = true;
      }
    }
    return have ? &text : nullptr;
  }
};

// From this size on, the new text is hashed on a thread of its own while it is flushed to disk.
constexpr std::size_t kHashAlongside = std::size_t{1} << 20;

// Copies the older version's collection in once; never replaces an existing file.
void copy_older_collection(const stdfs::path& target) {
  auto root = app_data_root();
  if (!root) return;
  auto older = *root / "ZEM" / kCollectionName;
  if (fs::kind(older) != fs::Kind::Regular) return;
  auto bytes = fs::read_file(older);
  if (!bytes) return;
  fs::AtomicFile tmp(target);
  if (!tmp.open() || !tmp.write(*bytes)) return;
  // Publishing by link() fails when the target exists, so a file that appeared meanwhile stays.
  (void)tmp.commit_to_new(target);
}
}  // namespace

CollectionStore::Read CollectionStore::read_current(const stdfs::path& file, std::string& bytes) {
  if (fs::lkind(file) == fs::Kind::Missing) return Read::Missing;
  const auto before = identity_of(file);
  // Only a real file is the collection: a link in its place leads elsewhere and is not read.
  auto r = fs::read_below(file.parent_path(), file.filename());
  if (!r) return Read::Unreadable;
  bytes = std::move(*r);
  if (!known_good(bytes)) {
    if (!check_collection(bytes)) return Read::Unreadable;
    remember(bytes);
  }
  // The file these bytes came from, when it did not change while it was read.
  const auto after = identity_of(file);
  if (before && after && *before == *after && after->size == bytes.size()) {
    std::lock_guard<std::mutex> g(known_mutex_);
    seen_ = after;
  }
  return Read::Good;
}

void CollectionStore::remember(std::string_view bytes) { remember(bytes.size(), hash_of(bytes)); }

void CollectionStore::remember(std::size_t size, std::size_t hash) {
  std::lock_guard<std::mutex> g(known_mutex_);
  known_ = std::make_pair(size, hash);
  seen_.reset();
}

bool CollectionStore::known_good(std::string_view bytes) const {
  std::lock_guard<std::mutex> g(known_mutex_);
  return known_ && known_->first == bytes.size() && known_->second == hash_of(bytes);
}

std::optional<std::pair<std::size_t, std::size_t>> CollectionStore::known() const {
  std::lock_guard<std::mutex> g(known_mutex_);
  return known_;
}

void CollectionStore::forget_known_file() {
  std::lock_guard<std::mutex> g(known_mutex_);
  known_.reset();
  seen_.reset();
}

std::optional<CollectionStore::FileIdentity> CollectionStore::identity_of(const stdfs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  FileIdentity id;
  id.dev = static_cast<std::uint64_t>(st.st_dev);
  id.ino = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.mtimeSec = st.st_mtim.tv_sec;
  id.mtimeNsec = st.st_mtim.tv_nsec;
  id.ctimeSec = st.st_ctim.tv_sec;
  id.ctimeNsec = st.st_ctim.tv_nsec;
  return id;
}

bool CollectionStore::unchanged_since_seen(const stdfs::path& file) const {
  auto now = identity_of(file);
  std::lock_guard<std::mutex> g(known_mutex_);
  return now && seen_ && known_ && *now == *seen_ && known_->first == now->size;
}

Result<std::string> CollectionStore::load_text() {
  auto guard = lock_.acquire();
  if (!guard) return err(texts::kCouldNotLoad);
  auto dir = data_folder();
  if (!dir) return std::move(dir).failure();
  auto file = *dir / kCollectionName;
  if (fs::lkind(file) == fs::Kind::Missing) copy_older_collection(file);
  std::string bytes;
  switch (read_current(file, bytes)) {
    case Read::Missing:
      return std::string(R"({"cds":[]})");
    case Read::Unreadable:
      return err(ErrorCode::Unreadable, texts::kUnreadable);
    case Read::Good:
      break;
  }
  return bytes;
}

Status CollectionStore::save_canonical(std::string_view text) {
  auto guard = lock_.acquire();
  if (!guard) return err(texts::kCouldNotSave);
  auto dir = data_folder();
  if (!dir) return std::move(dir).failure();
  auto file = *dir / kCollectionName;

  // collection.json is only ever replaced by renaming: when it is still the file last read good or
  // written here (same file, size and change times), it holds the text checked then, and it is read
  // only if the save needs its bytes (a copy where no second name can be made, the day's first
  // backup).
  LazyBytes current(file);
  Read state = Read::Good;
  if (!unchanged_since_seen(file)) {
    state = read_current(file, current.text);
    if (state == Read::Unreadable) return err(ErrorCode::Unreadable, texts::kUnreadable);
    current.have = true;
  }
  return write_locked(*dir, state, [&current] { return current.get(); }, std::span<const std::string_view>(&text, 1));
}

Status CollectionStore::save_derived(const Derive& derive, const std::function<void(std::uint64_t)>& saved) {
  auto guard = lock_.acquire();
  if (!guard) return err(texts::kCouldNotSave);
  auto dir = data_folder();
  if (!dir) return std::move(dir).failure();
  auto file = *dir / kCollectionName;

  // As in save_canonical: the file last read good or written here is not read again; its bytes are
  // read only when something needs them.
  LazyBytes current(file);
  Read state = Read::Good;
  std::optional<std::uint64_t> sameAs;
  if (unchanged_since_seen(file)) {
    if (auto k = known()) sameAs = k->second;
  } else {
    auto before = known();
    state = read_current(file, current.text);
    if (state == Read::Unreadable) return err(ErrorCode::Unreadable, texts::kUnreadable);
    current.have = true;
    // Reading a file written by someone else makes it the known one: then it is not the same.
    if (state == Read::Good && before && known() == before) sameAs = before->second;
  }
  CurrentBytes bytes = [&current] { return current.get(); };
  std::vector<std::string_view> text;
  ORBO_TRY(derive(bytes, sameAs, text));
  ORBO_TRY(write_locked(*dir, state, bytes, text));
  if (saved)
    if (auto k = known()) saved(k->second);
  return {};
}

bool CollectionStore::with_known_text(std::size_t limit, const std::function<bool(std::uint64_t)>& wanted,
                                      const std::function<void(std::string_view, std::uint64_t)>& use) {
  auto guard = lock_.acquire();
  if (!guard) return false;
  auto dir = data_folder();
  if (!dir) return false;
  auto file = *dir / kCollectionName;
  auto k = known();
  if (!k || k->first > limit || !unchanged_since_seen(file) || !wanted(k->second)) return false;
  auto bytes = fs::read_below(file.parent_path(), file.filename());
  if (!bytes || !known_good(*bytes)) return false;
  use(*bytes, k->second);
  return true;
}

Status CollectionStore::write_locked(const stdfs::path& dir, Read state, const CurrentBytes& current,
                                     std::span<const std::string_view> text) {
  auto file = dir / kCollectionName;
  bool previousUnsynced = false;
  if (state == Read::Good && fs::lkind(file) == fs::Kind::Regular) {
    // collection.json is only ever replaced by renaming, so the previous copy may share its file.
    // Its new name is made durable below, before collection.json is replaced.
    if (!fs::preserve_file(file, dir / kPreviousName, current, false)) return err(texts::kNoPrevious);
    previousUnsynced = true;
    if (daily_backup_) {
      try {
        daily_backup_(dir, current);
      } catch (...) {
        // The daily backup never fails the save.
      }
    }
  }

  if (before_write_ && !before_write_()) return err(texts::kCouldNotSave);
  fs::AtomicFile out(file);
  if (!out.open() || !out.write(text)) return err(texts::kCouldNotSave);
  // The text's hash (what the next read is checked against) is worked out while the disk takes
  // the text; the future waits for it on every way out, before the pieces can go.
  std::size_t size = 0;
  for (const auto& p : text) size += p.size();
  std::future<std::size_t> hashed;
  if (size >= kHashAlongside) {
    try {
      hashed = std::async(std::launch::async, [text] { return hash_of(text); });
    } catch (const std::system_error&) {
      // No thread to spare: the text is hashed below, after the flush.
    }
  }
  if (previousUnsynced) {
    // The previous copy's name is flushed before the rename that replaces collection.json, so no
    // file system can keep the new file and lose the copy of the old one. Flushing the new text
    // first lets a journaling file system take both in one commit.
    if (!out.flush()) return err(texts::kCouldNotSave);
    if (!fs::sync_dir(dir)) return err(texts::kNoPrevious);
  }
  Status committed = out.commit();
  if (!committed) {
    // A failed folder sync after a good rename still leaves the new file in place, but the
    // save is not known to be durable: report it.
    return err(texts::kCouldNotSave);
  }
  remember(size, hashed.valid() ? hashed.get() : hash_of(text));
  auto written = identity_of(file);
  std::lock_guard<std::mutex> g(known_mutex_);
  seen_ = written;
  return {};
}

}  // namespace orbo
