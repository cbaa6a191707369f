#include "covers/fnv.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ORBO_WIDE_FNV 1
// The wide intrinsics start from an undefined value that GCC takes for an uninitialised one.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <algorithm>
#include <array>

namespace orbo::fnv {

std::uint64_t hash_bytewise(std::uint64_t h, const unsigned char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) h = step(h, p[i]);
  return h;
}

#if defined(ORBO_WIDE_FNV)

namespace {

constexpr std::uint64_t power(std::uint64_t base, unsigned exponent) {
  std::uint64_t r = 1;
  while (exponent--) r *= base;
  return r;
}

// The weight of byte i of a block: P^(64 - i).
struct Weights {
  alignas(64) std::uint64_t w[64];
};
constexpr Weights make_weights() {
  Weights out{};
  for (unsigned i = 0; i < 64; ++i) out.w[i] = power(kPrime, 64 - i);
  return out;
}
constexpr Weights kWeights = make_weights();
constexpr std::uint64_t kPrime64 = power(kPrime, 64);

// For each bit k: the bit k of ((x mod 2^k) * P) at its place, for every x below 128 (the
// multiplication by P leaves bit k to the low eight bits of P, 0xb3).
struct Carries {
  alignas(64) std::uint8_t t[8][128];
};
constexpr Carries make_carries() {
  Carries out{};
  for (unsigned k = 0; k < 8; ++k)
    for (unsigned x = 0; x < 128; ++x)
      out.t[k][x] = static_cast<std::uint8_t>(((((x & ((1u << k) - 1)) * (kPrime & 0xFF)) >> k) & 1) << k);
  return out;
}
constexpr Carries kCarries = make_carries();

constexpr std::size_t kChunk = 16;  // blocks whose low bytes are found together, bit by bit

#define ORBO_WIDE_TARGET __attribute__((target("avx512f,avx512bw,avx512dq,avx512vbmi,pclmul")))

// Bit i set when an odd number of bits at or below i are set in x: a carry-less product with
// all ones.
ORBO_WIDE_TARGET inline std::uint64_t prefix_xor(std::uint64_t x) {
  const __m128i r = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(x)), _mm_set1_epi8(-1), 0);
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(r));
}

}  // namespace

ORBO_WIDE_TARGET std::uint64_t hash_wide(std::uint64_t h, const unsigned char* p, std::size_t n) {
  __m512i carries[8], upper7;
  for (unsigned k = 0; k < 8; ++k) carries[k] = _mm512_load_si512(kCarries.t[k]);
  upper7 = _mm512_load_si512(kCarries.t[7] + 64);
  __m512i weights[8];
  for (unsigned q = 0; q < 8; ++q) weights[q] = _mm512_load_si512(kWeights.w + 8 * q);

  const std::size_t blocks = n / 64;
  // Bit k: bit k of the low byte of the hash before the next byte to come, for each plane.
  std::uint32_t low = static_cast<std::uint32_t>(h & 0xFF);
  __m512i s[kChunk];  // the low byte of the hash before each byte of the chunk's blocks
  for (std::size_t c = 0; c < blocks; c += kChunk) {
    const std::size_t m = std::min(kChunk, blocks - c);
    const unsigned char* q = p + 64 * c;
    for (std::size_t i = 0; i < m; ++i) s[i] = _mm512_setzero_si512();
    for (unsigned k = 0; k < 8; ++k) {
      const __m512i bit = _mm512_set1_epi8(static_cast<char>(1u << k));
      std::uint64_t start = (low >> k) & 1;
      for (std::size_t i = 0; i < m; ++i) {
        const __m512i b = _mm512_loadu_si512(q + 64 * i);
        const __m512i x = _mm512_xor_si512(s[i], b);
        const __m512i g = k < 7 ? _mm512_permutexvar_epi8(x, carries[k]) : _mm512_permutex2var_epi8(carries[7], x, upper7);
        // Where bit k of the low byte changes from before a byte to after it.
        const std::uint64_t flips = _mm512_test_epi8_mask(_mm512_xor_si512(g, b), bit);
        const std::uint64_t run = prefix_xor(flips);
        const std::uint64_t ones = (run << 1) ^ (start ? ~std::uint64_t{0} : 0);
        start ^= run >> 63;
        s[i] = _mm512_mask_mov_epi8(s[i], ones, _mm512_or_si512(s[i], bit));
      }
      low = (low & ~(1u << k)) | static_cast<std::uint32_t>(start << k);
    }
    for (std::size_t i = 0; i < m; ++i) {
      const __m512i b = _mm512_loadu_si512(q + 64 * i);
      const __m512i x = _mm512_xor_si512(s[i], b);
      // d_i = (s_i ^ b_i) - s_i, from -255 to 255.
      const __m512i d0 = _mm512_sub_epi16(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(x)),
                                          _mm512_cvtepu8_epi16(_mm512_castsi512_si256(s[i])));
      const __m512i d1 = _mm512_sub_epi16(_mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(x, 1)),
                                          _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(s[i], 1)));
      __m512i sum = _mm512_mullo_epi64(_mm512_cvtepi16_epi64(_mm512_castsi512_si128(d0)), weights[0]);
      sum = _mm512_add_epi64(sum, _mm512_mullo_epi64(_mm512_cvtepi16_epi64(_mm512_extracti32x4_epi32(d0, 1)), weights[1]));
      sum = _mm512_add_epi64(sum, _mm512_mullo_epi64(_mm512_cvtepi16_epi64(_mm512_extracti32x4_epi32(d0, 2)), weights[2]));
      sum = _mm512_add_epi64(sum, _mm512_mullo_epi64(_mm512_cvtepi16_epi64(_mm512_extracti32x4_epi32(d0, 3)), weights[3]));
      sum = _mm512_add_epi64(sum, _mm512_mullo_epi64(_mm512_cvtepi16_epi64(_mm512_castsi512_si128(d1)), weights[4]));
      sum = _mm512_add_epi64(sum, _mm512_mullo_epi64(_mm512_cvtepi16_epi64(_mm512_extracti32x4_epi32(d1, 1)), weights[5]));
      sum = _mm512_add_epi64(sum, _mm512_mullo_epi64(_mm512_cvtepi16_epi64(_mm512_extracti32x4_epi32(d1, 2)), weights[6]));
      sum = _mm512_add_epi64(sum, _mm512_mullo_epi64(_mm512_cvtepi16_epi64(_mm512_extracti32x4_epi32(d1, 3)), weights[7]));
      // The lanes are summed as unsigned numbers (the sum wraps by design; the compiler's own
      // reduction adds them as signed ones).
      const __m256i r4 = _mm256_add_epi64(_mm512_castsi512_si256(sum), _mm512_extracti64x4_epi64(sum, 1));
      const __m128i r2 = _mm_add_epi64(_mm256_castsi256_si128(r4), _mm256_extracti128_si256(r4, 1));
      const std::uint64_t total = static_cast<std::uint64_t>(_mm_cvtsi128_si64(r2)) + static_cast<std::uint64_t>(_mm_extract_epi64(r2, 1));
      h = h * kPrime64 + total;
    }
  }
  return hash_bytewise(h, p + 64 * blocks, n - 64 * blocks);
}

bool wide() {
  static const bool here = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("pclmul");
  }();
  return here;
}

#else

std::uint64_t hash_wide(std::uint64_t h, const unsigned char* p, std::size_t n) { return hash_bytewise(h, p, n); }
bool wide() { return false; }

#endif

std::uint64_t hash(std::uint64_t h, const unsigned char* p, std::size_t n) {
  return wide() ? hash_wide(h, p, n) : hash_bytewise(h, p, n);
}

}  // namespace orbo::fnv
