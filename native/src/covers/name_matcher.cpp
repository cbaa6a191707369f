#include "covers/name_matcher.h"

#include <string.h>

#include <cstring>

#include <algorithm>
#include <array>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orbo {

namespace {

// Value of a lowercase hex digit, 0xFF for any other byte.
constexpr std::array<std::uint8_t, 256> make_hex() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = 0xFF;
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
  return t;
}
constexpr auto kHex = make_hex();
constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
constexpr std::string_view kExtensions[] = {"jpg", "png", "webp", "tmp"};
constexpr std::size_t kHashDigits = 16;
// Longest byte count worth reading in a text: a name with more digits cannot be one of ours.
constexpr std::size_t kMaxCountDigits = 20;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return kHex[static_cast<unsigned char>(c)] != 0xFF; }

// The 16 hex digits at p as a number, or false when one is not a lowercase hex digit.
bool hex_value(const char* p, std::uint64_t& value) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < kHashDigits; ++i) {
    std::uint8_t d = kHex[static_cast<unsigned char>(p[i])];
    if (d == 0xFF) return false;
    v = (v << 4) | d;
  }
  value = v;
  return true;
}

// Spreads keys over the table even when the hashes in names are not random.
std::size_t slot_of(std::uint64_t key, std::size_t mask) {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 32) & mask;
}

// Which of kBuckets the 16 characters at p fall in, from the characters as they are (no parsing).
constexpr std::size_t kBucketBits = 16;
std::size_t bucket_of(const char* p) {
  std::uint64_t a = 0, b = 0;
  std::memcpy(&a, p, 8);
  std::memcpy(&b, p + 8, 8);
  return static_cast<std::size_t>(((a * 0x9E3779B97F4A7C15ULL) ^ (b * 0xC2B2AE3D27D4EB4FULL)) >> (64 - kBucketBits));
}

// Length of the extension that starts at text[i], or 0.
std::size_t extension_at(std::string_view text, std::size_t i) {
  for (auto ext : kExtensions)
    if (text.size() - i >= ext.size() && text.compare(i, ext.size(), ext) == 0) return ext.size();
  return 0;
}

}  // namespace

bool is_content_name(std::string_view name) {
  if (name.size() < kHashDigits + 4) return false;
  for (std::size_t i = 0; i < kHashDigits; ++i)
    if (!is_hex(name[i])) return false;
  if (name[kHashDigits] != '-') return false;
  std::size_t j = kHashDigits + 1;
  while (j < name.size() && is_digit(name[j])) ++j;
  if (j == kHashDigits + 1 || j - kHashDigits - 1 > kMaxCountDigits) return false;
  if (j >= name.size() || name[j] != '.') return false;
  std::size_t extLen = extension_at(name, j + 1);
  return extLen != 0 && j + 1 + extLen == name.size();
}

NameMatcher::NameMatcher(std::vector<std::string> names) : names_(std::move(names)), found_(names_.size(), false) {
  std::vector<std::size_t> anchored;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    longest_ = std::max(longest_, names_[i].size());
    if (is_content_name(names_[i]))
      anchored.push_back(i);
    else
      others_.push_back(i);
  }
  // Content names go into an open table keyed by the hash their name starts with.
  std::size_t size = 16;
  while (size < anchored.size() * 2) size *= 2;
  table_.assign(size, Slot{0, kEmpty, 0});
  mask_ = size - 1;
  for (std::size_t i : anchored) {
    std::uint64_t key = 0;
    hex_value(names_[i].data(), key);
    std::size_t s = slot_of(key, mask_);
    while (table_[s].index != kEmpty) s = (s + 1) & mask_;
    table_[s] = Slot{key, static_cast<std::uint32_t>(i), 0};
  }
  anchored_left_ = anchored.size();
  waiting_.assign((std::size_t{1} << kBucketBits) / 64, 0);
  waitingCount_.assign(std::size_t{1} << kBucketBits, 0);
  for (std::size_t i : anchored) {
    const std::size_t b = bucket_of(names_[i].data());
    ++waitingCount_[b];
    waiting_[b / 64] |= std::uint64_t{1} << (b % 64);
  }
}

void NameMatcher::check_dash(std::string_view text, std::size_t p) {
  // A content name occurs at q exactly when text[q+16] is "-", the 16 characters before it are
  // its hash, the run of digits after it is its byte count (the name's digits are followed by
  // "."), and "." and its extension follow. So each "-" of the text names at most one candidate.
  // The table is asked first: most dashes name nothing here, or a name already found.
  // Before that, a small set of bits says whether any name not yet found could start with these
  // 16 characters: most dashes of a text end there.
  const char* base = text.data();
  std::size_t n = text.size();
  const std::size_t bucket = bucket_of(base + p - kHashDigits);
  if (!((waiting_[bucket / 64] >> (bucket % 64)) & 1)) return;
  std::uint64_t key = 0;
  if (!hex_value(base + p - kHashDigits, key)) return;
  std::size_t s = slot_of(key, mask_);
  for (; table_[s].index != kEmpty; s = (s + 1) & mask_)
    if (table_[s].key == key && !table_[s].found) break;
  if (table_[s].index == kEmpty) return;
  std::size_t j = p + 1;
  while (j < n && j - p - 1 <= kMaxCountDigits && is_digit(base[j])) ++j;
  if (j == p + 1 || j >= n || base[j] != '.') return;
  std::size_t extLen = extension_at(text, j + 1);
  if (extLen == 0) return;
  std::string_view candidate = text.substr(p - kHashDigits, j + 1 + extLen - (p - kHashDigits));
  for (; table_[s].index != kEmpty; s = (s + 1) & mask_) {
    Slot& slot = table_[s];
    if (slot.key != key || slot.found || names_[slot.index] != candidate) continue;
    slot.found = 1;
    found_[slot.index] = true;
    --anchored_left_;
    if (--waitingCount_[bucket] == 0) waiting_[bucket / 64] &= ~(std::uint64_t{1} << (bucket % 64));
    break;
  }
}

void NameMatcher::scan_anchored(std::string_view text) {
  const char* base = text.data();
  std::size_t n = text.size();
  std::size_t pos = kHashDigits;
#if defined(__SSE2__)
  // Sixteen bytes at a time: most blocks hold no "-" at all.
  const __m128i dash = _mm_set1_epi8('-');
  for (; anchored_left_ > 0 && pos + 16 <= n; pos += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + pos));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, dash)));
    while (mask) {
      check_dash(text, pos + static_cast<std::size_t>(__builtin_ctz(mask)));
      mask &= mask - 1;
    }
  }
#endif
  while (anchored_left_ > 0 && pos < n) {
    const void* hit = ::memchr(base + pos, '-', n - pos);
    if (!hit) break;
    std::size_t p = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
    check_dash(text, p);
    pos = p + 1;
  }
}

void NameMatcher::scan(std::string_view text) {
  scan_anchored(text);
  scan_others(text);
}

void NameMatcher::scan(std::string_view text, const std::vector<std::uint32_t>& dashes) {
  for (std::uint32_t p : dashes) {
    if (anchored_left_ == 0) break;
    if (p >= kHashDigits && p < text.size()) check_dash(text, p);
  }
  scan_others(text);
}

void NameMatcher::scan_others(std::string_view text) {
  for (std::size_t i : others_) {
    if (found_[i]) continue;
    const std::string& name = names_[i];
    if (::memmem(text.data(), text.size(), name.data(), name.size())) found_[i] = true;
  }
}

}  // namespace orbo
