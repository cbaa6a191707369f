#include "shell/bulk_store.h"

#include <algorithm>

#include "net/local_files.h"

namespace orbo {

namespace {
constexpr std::string_view kPrefix = "/bulk/";
constexpr std::size_t kTokenBytes = 16;
}  // namespace

BulkStore::~BulkStore() {
  for (auto& [token, held] : held_)
    if (held.entry.bytes) g_bytes_unref(held.entry.bytes);
}

std::string BulkStore::add(Entry entry) {
  std::string token = random_token(kTokenBytes);
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  drop_expired_locked(now);
  held_.emplace(token, Held{std::move(entry), now + lifetime_});
  return token;
}

std::string BulkStore::keep_answer(GBytes* bytes, std::string mime, unsigned parts, bool text) {
  Entry e;
  e.kind = Entry::Kind::Answer;
  e.bytes = g_bytes_ref(bytes);
  e.mime = std::move(mime);
  gsize size = 0;
  const auto* data = static_cast<const unsigned char*>(g_bytes_get_data(bytes, &size));
  parts = std::max(1u, parts);
  e.bounds.push_back(0);
  for (unsigned i = 1; i < parts; i++) {
    gsize at = std::max<gsize>(e.bounds.back(), size / parts * i);
    while (text && at < size && (data[at] & 0xC0) == 0x80) at++;  // not inside a character
    e.bounds.push_back(at);
  }
  e.bounds.push_back(size);
  e.served.assign(parts, false);
  return add(std::move(e));
}

std::optional<BulkStore::Part> BulkStore::take_part(std::string_view token, unsigned index) {
  std::lock_guard lock(mutex_);
  drop_expired_locked(std::chrono::steady_clock::now());
  auto it = held_.find(token);
  if (it == held_.end()) return std::nullopt;
  Entry& e = it->second.entry;
  if (e.kind != Entry::Kind::Answer || index >= e.served.size() || e.served[index]) return std::nullopt;
  e.served[index] = true;
  Part part{g_bytes_new_from_bytes(e.bytes, e.bounds[index], e.bounds[index + 1] - e.bounds[index]), e.mime};
  if (std::find(e.served.begin(), e.served.end(), false) == e.served.end()) {
    g_bytes_unref(e.bytes);
    held_.erase(it);
  }
  return part;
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
    if (it->second.until > now) {
      ++it;
      continue;
    }
    if (it->second.entry.bytes) g_bytes_unref(it->second.entry.bytes);
    it = held_.erase(it);
  }
}

unsigned bulk_parts(std::size_t size) {
  return static_cast<unsigned>(std::clamp<std::size_t>(size / kBulkPartSize, 1, kBulkMaxParts));
}

std::optional<BulkPath> bulk_path(std::string_view path) {
  if (path.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::string_view rest = path.substr(kPrefix.size());
  BulkPath out{rest.substr(0, kTokenBytes * 2), std::nullopt};
  if (out.token.size() != kTokenBytes * 2) return std::nullopt;
  for (char c : out.token)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  rest = rest.substr(out.token.size());
  if (rest.empty()) return out;
  // "/<part>": one digit is enough for the parts there are.
  if (rest.size() != 2 || rest[0] != '/' || rest[1] < '0' || rest[1] > '9') return std::nullopt;
  out.part = static_cast<unsigned>(rest[1] - '0');
  return out;
}

}  // namespace orbo
