#include "covers/base64.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "covers/fnv.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// The wide intrinsics start from an undefined value that GCC takes for an uninitialised one.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif


namespace orbo::base64 {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = 0xFF;
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  return t;
}
constexpr auto kTable = make_table();
}  // namespace

std::string encode(std::string_view in) {
  std::string out;
  out.resize((in.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  std::size_t n = in.size(), i = 0, o = 0;
  for (; i + 3 <= n; i += 3) {
    std::uint32_t v = (std::uint32_t(p[i]) << 16) | (std::uint32_t(p[i + 1]) << 8) | p[i + 2];
    out[o++] = kAlphabet[v >> 18];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = kAlphabet[(v >> 6) & 63];
    out[o++] = kAlphabet[v & 63];
  }
  if (n - i == 1) {
    std::uint32_t v = std::uint32_t(p[i]) << 16;
    out[o++] = kAlphabet[v >> 18];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = '=';
    out[o++] = '=';
  } else if (n - i == 2) {
    std::uint32_t v = (std::uint32_t(p[i]) << 16) | (std::uint32_t(p[i + 1]) << 8);
    out[o++] = kAlphabet[v >> 18];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = kAlphabet[(v >> 6) & 63];
    out[o++] = '=';
  }
  return out;
}

namespace {
// One table per place in a group of four characters, the value already shifted into its place;
// a character outside the alphabet sets bits above the 24 that a group fills.
constexpr std::uint32_t kBad = 0xFF000000u;
constexpr std::array<std::uint32_t, 256> make_shifted(int shift) {
  std::array<std::uint32_t, 256> t{};
  for (std::size_t c = 0; c < 256; ++c) t[c] = kTable[c] == 0xFF ? kBad : static_cast<std::uint32_t>(kTable[c]) << shift;
  return t;
}
constexpr auto kAt0 = make_shifted(18), kAt1 = make_shifted(12), kAt2 = make_shifted(6), kAt3 = make_shifted(0);
}  // namespace

std::optional<std::size_t> decoded_size(std::string_view in) {
  if (in.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  if (!in.empty() && in.back() == '=') pad = (in.size() >= 2 && in[in.size() - 2] == '=') ? 2 : 1;
  return in.size() / 4 * 3 - pad;
}

namespace {
template <bool kHash>
bool decode_groups(std::string_view in, char* out, std::uint64_t& hash) {
  const auto size = decoded_size(in);
  if (!size) return false;
  const std::size_t pad = in.size() / 4 * 3 - *size;
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t groups = (pad ? in.size() - 4 : in.size()) / 4;
  char* o = out;
  std::uint64_t h = hash;
  std::uint32_t bad = 0;
  for (std::size_t g = 0; g < groups; ++g, p += 4, o += 3) {
    const std::uint32_t v = kAt0[p[0]] | kAt1[p[1]] | kAt2[p[2]] | kAt3[p[3]];
    bad |= v;
    // Four bytes stored, the fourth overwritten by the next group (or scratch at the end).
    const std::uint32_t be = __builtin_bswap32(v << 8);
    std::memcpy(o, &be, 4);
    if constexpr (kHash) {
      h = fnv::step(h, static_cast<unsigned char>(v >> 16));
      h = fnv::step(h, static_cast<unsigned char>(v >> 8));
      h = fnv::step(h, static_cast<unsigned char>(v));
    }
  }
  if (bad & kBad) return false;
  if (pad) {
    const std::uint32_t a = kTable[p[0]], b = kTable[p[1]];
    if ((a | b) & 0x80) return false;
    if (pad == 2) {
      if (b & 0x0F) return false;  // bits that belong to no byte must be zero
      *o++ = static_cast<char>((a << 2) | (b >> 4));
    } else {
      const std::uint32_t c = kTable[p[2]];
      if ((c & 0x80) || (c & 0x03)) return false;
      *o++ = static_cast<char>((a << 2) | (b >> 4));
      *o++ = static_cast<char>(((b & 0x0F) << 4) | (c >> 2));
    }
    if constexpr (kHash)
      for (std::size_t i = pad == 2 ? 1 : 2; i > 0; --i) h = fnv::step(h, static_cast<unsigned char>(o[-static_cast<std::ptrdiff_t>(i)]));
  }
  hash = h;
  return true;
}
}  // namespace

#if defined(__x86_64__) && defined(__GNUC__)
#define ORBO_WIDE_BASE64 1
#define ORBO_WIDE_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))

namespace {

// Each character of the alphabet as its value, any other below 128 with the high bit set.
struct Values {
  alignas(64) std::uint8_t v[128];
};
constexpr Values make_values() {
  Values out{};
  for (std::size_t c = 0; c < 128; ++c) out.v[c] = kTable[c] == 0xFF ? 0x80 : kTable[c];
  return out;
}
constexpr Values kValues = make_values();

bool wide_here() {
  static const bool here = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
  }();
  return here;
}

// Decodes `blocks` runs of 64 characters at in into 48 bytes each at out, sixty-four characters
// per step: each character looked up in a 128-entry table, the values of a group of four packed
// by two multiply-adds into 24 bits, and three bytes taken from every four. False when a
// character is outside the alphabet (or not ASCII).
ORBO_WIDE_TARGET bool decode_wide(const unsigned char* in, std::size_t blocks, char* out) {
  const __m512i low = _mm512_load_si512(kValues.v), high = _mm512_load_si512(kValues.v + 64);
  const __m512i pairs = _mm512_set1_epi32(0x01400140);  // first * 64 + second
  const __m512i quads = _mm512_set1_epi32(0x00011000);  // first * 4096 + second
  alignas(64) std::uint8_t order[64] = {};
  for (int j = 0; j < 16; ++j) {
    order[3 * j] = static_cast<std::uint8_t>(4 * j + 2);
    order[3 * j + 1] = static_cast<std::uint8_t>(4 * j + 1);
    order[3 * j + 2] = static_cast<std::uint8_t>(4 * j);
  }
  const __m512i bytesInOrder = _mm512_load_si512(order);
  __m512i bad = _mm512_setzero_si512();
  for (std::size_t b = 0; b < blocks; ++b, in += 64, out += 48) {
    const __m512i chars = _mm512_loadu_si512(in);
    const __m512i values = _mm512_permutex2var_epi8(low, chars, high);
    bad = _mm512_or_si512(bad, _mm512_or_si512(values, chars));
    const __m512i packed = _mm512_madd_epi16(_mm512_maddubs_epi16(values, pairs), quads);
    _mm512_mask_storeu_epi8(out, 0x0000FFFFFFFFFFFFULL, _mm512_permutexvar_epi8(bytesInOrder, packed));
  }
  return _mm512_movepi8_mask(bad) == 0;
}
}  // namespace
#endif

bool decode_to(std::string_view in, char* out, std::uint64_t* fnv1a) {
  std::uint64_t hash = fnv::kOffsetBasis;
#if defined(ORBO_WIDE_BASE64)
  if (!fnv1a && wide_here() && in.size() > 4) {
    // Whole runs of 64 characters before the last group (which may be padded), then the rest.
    const std::size_t blocks = (in.size() - 4) / 64;
    if (!decode_wide(reinterpret_cast<const unsigned char*>(in.data()), blocks, out)) return false;
    return decode_groups<false>(in.substr(64 * blocks), out + 48 * blocks, hash);
  }
#endif
  if (!fnv1a) return decode_groups<false>(in, out, hash);
  if (!decode_groups<true>(in, out, hash)) return false;
  *fnv1a = hash;
  return true;
}

std::optional<std::string> decode(std::string_view in) {
  const auto size = decoded_size(in);
  if (!size) return std::nullopt;
  std::string out(*size + 3, '\0');
  if (!decode_to(in, out.data())) return std::nullopt;
  out.resize(*size);
  return out;
}

}  // namespace orbo::base64
