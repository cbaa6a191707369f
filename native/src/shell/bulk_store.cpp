/*
 * Holds one-time entries in a map keyed by random token, guarded by a mutex. keep_answer and
 * expect_upload build an entry, and add gives it a deadline lifetime_ from now. take hands each
 * entry out once. Every add, take and drop_expired first sweeps entries whose deadline has passed.
 * The store releases the bytes of held entries unless take has passed them out.
 */
#include "shell/bulk_store.h"

#include "net/local_files.h"

namespace orbo {

namespace {
constexpr std::string_view kPrefix = "/bulk/";
// bulk_token accepts only tokens twice this length in characters, 32 for 16 bytes.
constexpr std::size_t kTokenBytes = 16;
}  // namespace

BulkStore::~BulkStore() {
  for (auto& [token, held] : held_)
    if (held.entry.bytes) g_bytes_unref(held.entry.bytes);
}

std::string BulkStore::add(Entry entry) {
  // The token is made before the lock is taken, so generating it does not hold up other threads.
  std::string token = random_token(kTokenBytes);
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  // Sweeping on each add keeps abandoned entries from piling up between takes.
  drop_expired_locked(now);
  held_.emplace(token, Held{std::move(entry), now + lifetime_});
  return token;
}

std::string BulkStore::keep_answer(GBytes* bytes, std::string mime) {
  Entry e;
  e.kind = Entry::Kind::Answer;
  e.bytes = g_bytes_ref(bytes);
  e.mime = std::move(mime);
  return add(std::move(e));
}

std::string BulkStore::expect_upload(std::string command) {
  Entry e;
  e.kind = Entry::Kind::Upload;
  e.command = std::move(command);
  return add(std::move(e));
}

std::optional<BulkStore::Entry> BulkStore::take(std::string_view token) {
  std::lock_guard lock(mutex_);
  drop_expired_locked(std::chrono::steady_clock::now());
  auto it = held_.find(token);
  if (it == held_.end()) return std::nullopt;
  // The entry is moved out before the erase, so its bytes reference passes to the caller and is
  // not released here.
  Entry e = std::move(it->second.entry);
  held_.erase(it);
  return e;
}

std::size_t BulkStore::drop_expired() {
  std::lock_guard lock(mutex_);
  drop_expired_locked(std::chrono::steady_clock::now());
  return held_.size();
}

void BulkStore::drop_expired_locked(std::chrono::steady_clock::time_point now) {
  for (auto it = held_.begin(); it != held_.end();) {
    // An entry whose deadline equals now counts as expired.
    if (it->second.until > now) {
      ++it;
      continue;
    }
    if (it->second.entry.bytes) g_bytes_unref(it->second.entry.bytes);
    it = held_.erase(it);
  }
}

std::optional<std::string_view> bulk_token(std::string_view path) {
  if (path.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::string_view token = path.substr(kPrefix.size());
  // For "/bulk/" followed by 32 lowercase hex digits, the answer is those 32 characters as a view
  // into path, so path must outlive it. Uppercase digits or any other length are refused.
  if (token.size() != kTokenBytes * 2) return std::nullopt;
  for (char c : token)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  return token;
}

}  // namespace orbo
