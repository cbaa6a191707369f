#pragma once

#include <cstddef>
#include <cstdint>

namespace orbo::utf8 {

// The length of the well-formed multi-byte UTF-8 sequence at `p` (two to four bytes, no overlong
// forms, no surrogates, nothing beyond U+10FFFF) and its code point in `cp`; 0 when there is none.
// At most `left` bytes are read.
inline std::size_t sequence(const unsigned char* p, std::size_t left, std::uint32_t& cp) {
  const unsigned char b = p[0];
  std::size_t n;
  std::uint32_t min;
  if (b >= 0xc2 && b <= 0xdf) n = 2, cp = b & 0x1f, min = 0x80;
  else if (b >= 0xe0 && b <= 0xef) n = 3, cp = b & 0x0f, min = 0x800;
  else if (b >= 0xf0 && b <= 0xf4) n = 4, cp = b & 0x07, min = 0x10000;
  else return 0;
  if (left < n) return 0;
  for (std::size_t k = 1; k < n; k++) {
    if ((p[k] & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (p[k] & 0x3f);
  }
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return n;
}

}  // namespace orbo::utf8
