#pragma once
// 64-bit FNV-1a: start with the offset basis; for each byte, XOR it into the low bits, then
// multiply by the prime, modulo 2^64.
#include <cstdint>

namespace orbo::fnv {

inline constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kPrime = 0x100000001b3ULL;

inline std::uint64_t step(std::uint64_t h, unsigned char byte) { return (h ^ byte) * kPrime; }

}  // namespace orbo::fnv
