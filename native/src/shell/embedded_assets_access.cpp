/*
 * Finds an embedded asset by exact path with a linear scan of kEntries. It expands the asset by
 * brotli-decoding its packed bytes, taken from pack_data() at its offset, into a buffer of the
 * recorded size; any other output length counts as damage.
 */
#include <brotli/decode.h>

#include "shell/embedded_assets.h"

namespace orbo::assets {

const Entry* find(std::string_view path) {
  for (std::size_t i = 0; i < kEntryCount; ++i)
    if (path == kEntries[i].path) return &kEntries[i];
  return nullptr;
}

std::optional<std::string> expand(const Entry& e) {
  std::string out(e.size, '\0');
  std::size_t size = e.size;
  if (BrotliDecoderDecompress(e.packed, pack_data() + e.offset, &size, reinterpret_cast<uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != e.size)
    return std::nullopt;
  return out;
}

}  // namespace orbo::assets
