#pragma once
// Which texts may name a file of the data folder (a cover, an audio file an import adopted): the
// collection, the collections set aside by recovery, the previous copy and the daily backups.
// Whoever deletes a file nothing names asks here, so that every such clean-up keeps the same files.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "store/collection_file.h"

namespace orbo {

struct NamingScan {
  std::size_t textsRead = 0;
  // False when the collection cannot be read by the collection reader, or another naming text
  // cannot be read whole: then nothing may be deleted.
  bool complete = true;
};

// One piece of a naming text. The whole-object check looks at every byte anyway, so it notes
// where the dashes are on the way: a cover name has one right after its hash.
struct TextPiece {
  std::string_view text;
  // Offsets in `text` of every "-", ascending; null when they were not listed.
  const std::vector<std::uint32_t>* dashes = nullptr;
};

// Hands each naming text of the data folder `dataDir` to `scan`, one at a time and in pieces
// (at most 256 KiB of new bytes each), every piece starting with the last `overlap` bytes of the
// one before so that no name of up to overlap + 1 bytes is cut in two. Names are found in the
// bytes as they are, so a text needs only to be whole: read to its end, an object from its first
// byte to its last (the collection itself must also pass the collection reader, unless `store`
// has already checked these very bytes). The first text that is not ends the walk with
// `complete` false.
NamingScan scan_naming_pieces(const std::filesystem::path& dataDir, std::size_t overlap,
                              const std::function<void(const TextPiece&)>& scan, const CollectionStore* store = nullptr);

// The same, for a reader that wants only the bytes.
NamingScan scan_naming_texts(const std::filesystem::path& dataDir, std::size_t overlap,
                             const std::function<void(std::string_view)>& scan, const CollectionStore* store = nullptr);

namespace naming_detail {
// The whole-object check of one text held in memory, fed in pieces of `piece` bytes, with the
// given way of looking at 64 bytes at once (0 the best this processor has, then each one it
// can run: `ways()` lists them). Answers whether the text is whole and where its dashes are.
// For tests: every way must agree.
struct Checked {
  bool whole = false;
  std::vector<std::uint32_t> dashes;
};
std::vector<int> ways();
Checked check_text(std::string_view text, std::size_t piece, int way);
}  // namespace naming_detail

}  // namespace orbo
