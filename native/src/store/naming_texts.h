#pragma once
// Which texts may name a file of the data folder (a cover, an audio file an import adopted): the
// collection, the collections set aside by recovery, the previous copy and the daily backups.
// Whoever deletes a file nothing names asks here, so that every such clean-up keeps the same files.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

#include "store/collection_file.h"

namespace orbo {

struct NamingScan {
  std::size_t textsRead = 0;
  // False when the collection cannot be read by the collection reader, or another naming text
  // cannot be read whole: then nothing may be deleted.
  bool complete = true;
};

// Hands each naming text of the data folder `dataDir` to `scan`, one at a time and in pieces
// (at most 256 KiB of new bytes each), every piece starting with the last `overlap` bytes of the
// one before so that no name of up to overlap + 1 bytes is cut in two. Names are found in the
// bytes as they are, so a text needs only to be whole: read to its end, an object from its first
// byte to its last (the collection itself must also pass the collection reader, unless `store`
// has already checked these very bytes). The first text that is not ends the walk with
// `complete` false.
NamingScan scan_naming_texts(const std::filesystem::path& dataDir, std::size_t overlap,
                             const std::function<void(std::string_view)>& scan, const CollectionStore* store = nullptr);

}  // namespace orbo
