#pragma once
// Large command answers and arguments cross between the window and its page as a fetch of a
// one-time address instead of inside a script message: the text is then read by the page's own
// loader and parsed where it lands, without being turned into a string value twice on the way.
//
// Each address names a token of 128 random bits that is good for one use and a short time:
// an answer waiting to be fetched, or an upload a command is waiting for.
#include <glib.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orbo {

// Answers and arguments above this size (bytes of JSON text) go through the bulk address.
inline constexpr std::size_t kBulkThreshold = 256 * 1024;

class BulkStore {
 public:
  struct Entry {
    enum class Kind { Answer, Upload } kind = Kind::Answer;
    GBytes* bytes = nullptr;  // Answer: the body (owned by the entry)
    std::string mime;         // Answer: its content type
    std::string command;      // Upload: the command the body is the arguments of
  };

  explicit BulkStore(std::chrono::milliseconds lifetime = std::chrono::seconds(30)) : lifetime_(lifetime) {}
  ~BulkStore();
  BulkStore(const BulkStore&) = delete;
  BulkStore& operator=(const BulkStore&) = delete;

  // Keeps the bytes (a reference of its own) until they are fetched once; answers the token.
  std::string keep_answer(GBytes* bytes, std::string mime);
  // A token under which the page may send the arguments of `command` once.
  std::string expect_upload(std::string command);
  // The entry under `token`, removed: a second take answers nothing. Expired entries are gone.
  // The caller owns the entry's bytes (g_bytes_unref).
  std::optional<Entry> take(std::string_view token);
  // Forgets what has waited longer than its lifetime; answers how many are left.
  std::size_t drop_expired();
  std::chrono::milliseconds lifetime() const { return lifetime_; }

 private:
  struct Held {
    Entry entry;
    std::chrono::steady_clock::time_point until;
  };
  std::string add(Entry entry);
  void drop_expired_locked(std::chrono::steady_clock::time_point now);

  std::chrono::milliseconds lifetime_;
  std::mutex mutex_;
  std::map<std::string, Held, std::less<>> held_;
};

// The token of a bulk address's path ("/bulk/<token>"), or nothing when the path is not one.
std::optional<std::string_view> bulk_token(std::string_view path);

}  // namespace orbo
