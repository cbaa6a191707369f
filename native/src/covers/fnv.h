#pragma once
// 64-bit FNV-1a: start with the offset basis; for each byte, XOR it into the low bits, then
// multiply by the prime, modulo 2^64.
#include <cstddef>
#include <cstdint>

namespace orbo::fnv {

inline constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kPrime = 0x100000001b3ULL;

inline std::uint64_t step(std::uint64_t h, unsigned char byte) { return (h ^ byte) * kPrime; }

// The hash `h` continued over the n bytes at p, one byte after the other.
std::uint64_t hash_bytewise(std::uint64_t h, const unsigned char* p, std::size_t n);

// True when this processor can take the hash many bytes at a time (hash_wide).
bool wide();

// The same as hash_bytewise, sixty-four bytes at a time; only where wide() is true. Taken byte
// by byte the hash is one chain of multiplications, each waiting for the one before. But XOR
// with a byte changes only the low eight bits, so (h ^ b) = h + d, where d = (s ^ b) - s depends
// on the low byte s of h alone, and the hash of n bytes is h * P^n + the sum of d_i * P^(n-i):
// products that need not wait for each other. The low bytes s_i still follow each other, but
// bit k of the next low byte is bit k of this one, XOR bit k of the byte, XOR a bit that depends
// only on the lower bits of (s ^ b): so each bit of every s_i in a block follows, as a running
// XOR, from the bits below it, and the eight bits are found one after the other for all the
// block's bytes at once.
std::uint64_t hash_wide(std::uint64_t h, const unsigned char* p, std::size_t n);

// hash_wide where it can run, else hash_bytewise.
std::uint64_t hash(std::uint64_t h, const unsigned char* p, std::size_t n);

}  // namespace orbo::fnv
