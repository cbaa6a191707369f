#pragma once
// The page's assets, stored brotli-compressed inside the program and expanded on request.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orbo::assets {

struct Entry {
  const char* path;
  const char* mime;
  std::size_t offset;
  std::size_t packed;
  std::size_t size;
};

extern const Entry kEntries[];
extern const std::size_t kEntryCount;
extern const char* const kScriptHashes;  // CSP sources of the inline scripts, space-separated
const unsigned char* pack_data();

const Entry* find(std::string_view path);
// The expanded bytes; nullopt if the stored data is damaged.
std::optional<std::string> expand(const Entry& e);

}  // namespace orbo::assets
