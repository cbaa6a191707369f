#pragma once
// Which texts may name a file of the data folder (a cover, an audio file an import adopted): the
// collection, the collections set aside by recovery, the previous copy and the daily backups.
// Whoever deletes a file nothing names asks here, so that every such clean-up keeps the same files.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

namespace orbo {

struct NamingScan {
  std::size_t textsRead = 0;
  // False when a text that may name files is missing (the collection), cannot be read or is not a
  // collection: then nothing may be deleted.
  bool complete = true;
};

// Hands each naming text of the data folder `dataDir` to `scan`, one at a time (only one is held
// in memory). Each must pass the collection reader's own check; the first that does not ends the
// walk with `complete` false.
NamingScan scan_naming_texts(const std::filesystem::path& dataDir, const std::function<void(std::string_view)>& scan);

}  // namespace orbo
