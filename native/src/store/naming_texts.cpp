#include "store/naming_texts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "store/backups.h"
#include "store/collection_file.h"

namespace orbo {

namespace stdfs = std::filesystem;

namespace {

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The names below `dataDir` that may name files, the collection first; false when a folder that
// holds some cannot be listed.
bool naming_files(const stdfs::path& dataDir, std::vector<stdfs::path>& out) {
  out = {kCollectionName};
  std::error_code ec;
  for (stdfs::directory_iterator it(dataDir, ec), end; it != end; it.increment(ec)) {
    if (ec) return false;
    const std::string n = it->path().filename().string();
    if (n.rfind(kSetAsidePrefix, 0) == 0 && ends_with(n, ".json")) out.emplace_back(n);
  }
  if (ec) return false;
  out.emplace_back(kPreviousName);
  const stdfs::path backups = dataDir / kBackupsFolder;
  if (fs::lkind(backups) == fs::Kind::Missing) return true;
  for (stdfs::directory_iterator it(backups, ec), end; it != end; it.increment(ec)) {
    if (ec) return false;
    const std::string n = it->path().filename().string();
    if (is_daily_backup_name(n)) out.push_back(stdfs::path(kBackupsFolder) / n);
  }
  return !ec;
}

constexpr std::size_t kPiece = 256 * 1024;

// Where the bytes that matter sit in 64 bytes of text: bit i of each mask is set where byte i is
// that character (brackets of both kinds together).
struct Masks {
  std::uint64_t backslashes = 0, quotes = 0, opens = 0, closes = 0, dashes = 0;
};

// The masks of the n <= 64 bytes at p, one byte at a time.
Masks masks_of_bytes(const char* p, std::size_t n) {
  Masks m;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    switch (p[i]) {
      case '\\': m.backslashes |= bit; break;
      case '"': m.quotes |= bit; break;
      case '{': case '[': m.opens |= bit; break;
      case '}': case ']': m.closes |= bit; break;
      case '-': m.dashes |= bit; break;
      default: break;
    }
  }
  return m;
}

// Fills out[b] with the masks of the b-th 64 bytes at p, for `blocks` blocks.
using Classify = void (*)(const char* p, std::size_t blocks, Masks* out);

// Brackets: clearing bit 5 turns '{' into '[' and '}' into ']', so one comparison finds each kind.
void classify_base(const char* p, std::size_t blocks, Masks* out) {
  for (std::size_t b = 0; b < blocks; ++b, p += 64) {
#if defined(__SSE2__)
    Masks m;
    for (int i = 3; i >= 0; --i) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      const __m128i folded = _mm_andnot_si128(_mm_set1_epi8(0x20), v);
      auto lane = [](__m128i hit) { return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(hit))); };
      m.backslashes = (m.backslashes << 16) | lane(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
      m.quotes = (m.quotes << 16) | lane(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
      m.opens = (m.opens << 16) | lane(_mm_cmpeq_epi8(folded, _mm_set1_epi8('[')));
      m.closes = (m.closes << 16) | lane(_mm_cmpeq_epi8(folded, _mm_set1_epi8(']')));
      m.dashes = (m.dashes << 16) | lane(_mm_cmpeq_epi8(v, _mm_set1_epi8('-')));
    }
    out[b] = m;
#else
    out[b] = masks_of_bytes(p, 64);
#endif
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define ORBO_WIDE_CLASSIFY 1

__attribute__((target("avx2"))) inline std::uint64_t hits64(__m256i lo, __m256i hi, __m256i c) {
  const auto l = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, c)));
  const auto h = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, c)));
  return (static_cast<std::uint64_t>(h) << 32) | l;
}

__attribute__((target("avx2"))) void classify_avx2(const char* p, std::size_t blocks, Masks* out) {
  const __m256i backslash = _mm256_set1_epi8('\\'), quote = _mm256_set1_epi8('"'), open = _mm256_set1_epi8('['),
                close = _mm256_set1_epi8(']'), dash = _mm256_set1_epi8('-'), fold = _mm256_set1_epi8(0x20);
  for (std::size_t b = 0; b < blocks; ++b, p += 64) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i flo = _mm256_andnot_si256(fold, lo), fhi = _mm256_andnot_si256(fold, hi);
    out[b].backslashes = hits64(lo, hi, backslash);
    out[b].quotes = hits64(lo, hi, quote);
    out[b].opens = hits64(flo, fhi, open);
    out[b].closes = hits64(flo, fhi, close);
    out[b].dashes = hits64(lo, hi, dash);
  }
}

__attribute__((target("avx512f,avx512bw"))) void classify_avx512(const char* p, std::size_t blocks, Masks* out) {
  const __m512i backslash = _mm512_set1_epi8('\\'), quote = _mm512_set1_epi8('"'), open = _mm512_set1_epi8('['),
                close = _mm512_set1_epi8(']'), dash = _mm512_set1_epi8('-'),
                fold = _mm512_set1_epi8(static_cast<char>(0xDF));
  for (std::size_t b = 0; b < blocks; ++b, p += 64) {
    const __m512i v = _mm512_loadu_si512(p);
    const __m512i folded = _mm512_and_si512(v, fold);
    out[b].backslashes = _mm512_cmpeq_epi8_mask(v, backslash);
    out[b].quotes = _mm512_cmpeq_epi8_mask(v, quote);
    out[b].opens = _mm512_cmpeq_epi8_mask(folded, open);
    out[b].closes = _mm512_cmpeq_epi8_mask(folded, close);
    out[b].dashes = _mm512_cmpeq_epi8_mask(v, dash);
  }
}
#endif

// Follows a text's brackets and strings, piece by piece, to tell a whole object from one cut
// short: it must open with '{' and close the last bracket it opened at its very end. Sixty-four
// bytes are looked at together: where they hold no backslash, the quotes give which bytes are
// inside strings at once, and brackets are only followed one by one when they could close the
// outermost object; elsewhere byte by byte. On the way it notes where the dashes are.
struct Shape {
  bool started = false, broken = false, inString = false, closed = false, escapeNext = false;
  const char* after = nullptr;  // just past the closing bracket, in the piece being fed
  long depth = 0;
};

namespace shape {

inline bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline void note(std::uint64_t mask, std::size_t offset, std::vector<std::uint32_t>& dashes) {
  for (; mask; mask &= mask - 1) dashes.push_back(static_cast<std::uint32_t>(offset + static_cast<std::size_t>(__builtin_ctzll(mask))));
}

// Set bits of x: the processor's own count where the caller was built for it, else without the
// library call the baseline instruction set would need.
template <bool kPopcnt>
[[gnu::always_inline]] inline long count(std::uint64_t x) {
  if constexpr (kPopcnt) {
    return __builtin_popcountll(x);
  } else {
    x = x - ((x >> 1) & 0x5555555555555555ULL);
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<long>((x * 0x0101010101010101ULL) >> 56);
  }
}

// Bit i set when an odd number of bits at or below i are set in x.
[[gnu::always_inline]] inline std::uint64_t prefix_xor(std::uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// One closing bracket at p: false when it ends the object (or breaks it).
[[gnu::always_inline]] inline bool close(Shape& s, const char* p) {
  if (s.depth == 0) {
    s.broken = true;
    return false;
  }
  if (--s.depth == 0) {
    s.closed = true;
    s.after = p + 1;
    return false;
  }
  return true;
}

[[gnu::always_inline]] inline void bytes(Shape& s, const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (s.escapeNext) {
      s.escapeNext = false;
    } else if (s.inString) {
      if (c == '"') s.inString = false;
      else if (c == '\\') s.escapeNext = true;
    } else if (c == '"') {
      s.inString = true;
    } else if (c == '{' || c == '[') {
      ++s.depth;
    } else if ((c == '}' || c == ']') && !close(s, p + i)) {
      return;
    }
  }
}

// The n <= 64 bytes at p, whose masks are m.
template <bool kPopcnt>
[[gnu::always_inline]] inline void block(Shape& s, const char* p, std::size_t n, const Masks& m) {
  if (s.escapeNext || m.backslashes) return bytes(s, p, n);
  const std::uint64_t inside = prefix_xor(m.quotes) ^ (s.inString ? ~std::uint64_t{0} : 0);
  const std::uint64_t opens = m.opens & ~inside, closes = m.closes & ~inside;
  s.inString = (inside >> (n - 1)) & 1;
  const long closeCount = count<kPopcnt>(closes);
  if (__builtin_expect(closeCount < s.depth, 1)) {
    // Cannot reach the outermost level in these bytes (most blocks, so no test before this one).
    s.depth += count<kPopcnt>(opens) - closeCount;
    return;
  }
  for (std::uint64_t left = opens | closes; left; left &= left - 1) {
    const std::size_t at = static_cast<std::size_t>(__builtin_ctzll(left));
    if ((opens >> at) & 1) {
      ++s.depth;
    } else if (!close(s, p + at)) {
      return;
    }
  }
}

// Looks at base[at, end), adding the offsets (from base) of its dashes to `dashes`; false as soon
// as the text cannot be whole. The state is worked on in a copy of its own, which the compiler
// can keep in registers.
template <Classify kClassify, bool kPopcnt>
[[gnu::always_inline]] inline bool feed(Shape& shape, const char* base, std::size_t at, std::size_t end, std::vector<std::uint32_t>& dashes) {
  constexpr std::size_t kRun = 64;  // blocks classified at once
  Shape s = shape;
  const char* p = base + at;
  const char* const e = base + end;
  if (!s.started) {
    while (p < e && space(*p)) ++p;
    if (p == e) return true;
    if (*p != '{') s.broken = true;
    s.started = true;
  }
  Masks run[kRun];
  while (p < e && !s.broken && !s.closed) {
    const std::size_t left = static_cast<std::size_t>(e - p);
    if (left < 64) {
      const Masks m = masks_of_bytes(p, left);
      note(m.dashes, static_cast<std::size_t>(p - base), dashes);
      block<kPopcnt>(s, p, left, m);
      p = e;
      break;
    }
    const std::size_t blocks = std::min(left / 64, kRun);
    kClassify(p, blocks, run);
    for (std::size_t b = 0; b < blocks; ++b) {
      const char* q = p + 64 * b;
      if (run[b].dashes) note(run[b].dashes, static_cast<std::size_t>(q - base), dashes);
      block<kPopcnt>(s, q, 64, run[b]);
      if (s.broken || s.closed) break;
    }
    p += 64 * blocks;
  }
  // After the closing bracket only white space may follow.
  if (s.closed)
    for (const char* t = s.after ? s.after : std::min(p, e); t < e; ++t)
      if (!space(*t)) s.broken = true;
  s.after = nullptr;
  shape = s;
  return !s.broken;
}

}  // namespace shape

using Feed = bool (*)(Shape&, const char*, std::size_t, std::size_t, std::vector<std::uint32_t>&);

bool feed_base(Shape& s, const char* base, std::size_t at, std::size_t end, std::vector<std::uint32_t>& dashes) {
  return shape::feed<classify_base, false>(s, base, at, end, dashes);
}

#if defined(ORBO_WIDE_CLASSIFY)
__attribute__((target("popcnt,avx2"))) bool feed_avx2(Shape& s, const char* base, std::size_t at, std::size_t end,
                                                       std::vector<std::uint32_t>& dashes) {
  return shape::feed<classify_avx2, true>(s, base, at, end, dashes);
}

__attribute__((target("popcnt,avx2,avx512f,avx512bw"))) bool feed_avx512(Shape& s, const char* base, std::size_t at,
                                                                          std::size_t end, std::vector<std::uint32_t>& dashes) {
  return shape::feed<classify_avx512, true>(s, base, at, end, dashes);
}
#endif

// Every way this processor can run, the plainest first.
std::vector<std::pair<int, Feed>> ways_here() {
  std::vector<std::pair<int, Feed>> out{{1, feed_base}};
#if defined(ORBO_WIDE_CLASSIFY)
  __builtin_cpu_init();
  const bool popcnt = __builtin_cpu_supports("popcnt");
  if (popcnt && __builtin_cpu_supports("avx2")) out.emplace_back(2, feed_avx2);
  if (popcnt && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512bw")) out.emplace_back(3, feed_avx512);
#endif
  return out;
}

Feed best_way() {
  static const Feed best = ways_here().back().second;
  return best;
}

// A whole-object check fed piece by piece.
class WholeObject {
 public:
  explicit WholeObject(Feed feed) : feed_(feed) {}
  bool feed(const char* base, std::size_t at, std::size_t end, std::vector<std::uint32_t>& dashes) {
    return feed_(shape_, base, at, end, dashes);
  }
  bool whole() const { return shape_.started && shape_.closed && !shape_.broken; }

 private:
  Feed feed_;
  Shape shape_;
};

// Streams a text through `scan` in pieces, `read(into, max)` giving its bytes (0 at the end, < 0
// on failure); false when it cannot be read to its end or is not a whole object. The buffer is
// not cleared first: every byte handed on was read.
template <typename Read>
bool scan_whole(Read&& read, std::size_t overlap, const std::function<void(const TextPiece&)>& scan, Feed way) {
  std::unique_ptr<char[]> buf(new char[overlap + kPiece]);
  std::size_t have = 0;
  WholeObject shape(way);
  std::vector<std::uint32_t> dashes;
  for (;;) {
    const long n = read(buf.get() + have, kPiece);
    if (n < 0) return false;
    if (n == 0) break;
    if (!shape.feed(buf.get(), have, have + static_cast<std::size_t>(n), dashes)) return false;
    have += static_cast<std::size_t>(n);
    scan(TextPiece{std::string_view(buf.get(), have), &dashes});
    const std::size_t tail = std::min(overlap, have), drop = have - tail;
    std::memmove(buf.get(), buf.get() + drop, tail);
    // The dashes of the bytes kept come along, at their new offsets.
    dashes.erase(dashes.begin(), std::lower_bound(dashes.begin(), dashes.end(), static_cast<std::uint32_t>(drop)));
    for (auto& d : dashes) d -= static_cast<std::uint32_t>(drop);
    have = tail;
  }
  return shape.whole();
}

// The whole of a regular file, read into storage that is not cleared first; null when it cannot
// be read to its end.
std::unique_ptr<char[]> read_whole(int fd, std::size_t& size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  std::size_t room = static_cast<std::size_t>(st.st_size) + 1;  // one more byte sees the end at once
  std::unique_ptr<char[]> buf(new char[room]);
  size = 0;
  for (;;) {
    if (size == room) {
      std::unique_ptr<char[]> more(new char[room * 2]);
      std::memcpy(more.get(), buf.get(), size);
      buf = std::move(more);
      room *= 2;
    }
    const ssize_t n = ::read(fd, buf.get() + size, room - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return nullptr;
    if (n == 0) return buf;
    size += static_cast<std::size_t>(n);
  }
}

bool scan_file(int fd, std::size_t overlap, const std::function<void(const TextPiece&)>& scan) {
  auto read = [fd](char* into, std::size_t max) -> long {
    for (;;) {
      const ssize_t n = ::read(fd, into, max);
      if (n < 0 && errno == EINTR) continue;
      return static_cast<long>(n);
    }
  };
  return scan_whole(read, overlap, scan, best_way());
}

}  // namespace

NamingScan scan_naming_pieces(const stdfs::path& dataDir, std::size_t overlap,
                              const std::function<void(const TextPiece&)>& scan, const CollectionStore* store) {
  NamingScan result;
  std::vector<stdfs::path> files;
  if (!naming_files(dataDir, files)) {
    result.complete = false;
    return result;
  }
  for (const auto& rel : files) {
    const bool collection = rel == kCollectionName;
    // Only the collection must be there; a text that is gone names nothing.
    if (!collection && fs::lkind(dataDir / rel) == fs::Kind::Missing) continue;
    ++result.textsRead;
    auto fd = fs::open_below(dataDir, rel, O_RDONLY);
    bool whole = false;
    if (fd && collection) {
      // Tidying waits while the collection cannot be loaded (recovery may bring another back).
      std::size_t size = 0;
      auto bytes = read_whole(fd->get(), size);
      const std::string_view text(bytes.get(), size);
      whole = bytes && ((store && store->checked(text)) || check_collection(text));
      if (whole) scan(TextPiece{text, nullptr});
    } else if (fd) {
      struct stat st {};
      whole = ::fstat(fd->get(), &st) == 0 && S_ISREG(st.st_mode) && scan_file(fd->get(), overlap, scan);
    }
    if (!whole) {
      result.complete = false;
      return result;
    }
  }
  return result;
}

NamingScan scan_naming_texts(const stdfs::path& dataDir, std::size_t overlap, const std::function<void(std::string_view)>& scan,
                             const CollectionStore* store) {
  return scan_naming_pieces(dataDir, overlap, [&](const TextPiece& piece) { scan(piece.text); }, store);
}

namespace naming_detail {

std::vector<int> ways() {
  std::vector<int> out;
  for (const auto& w : ways_here()) out.push_back(w.first);
  return out;
}

Checked check_text(std::string_view text, std::size_t piece, int way) {
  Feed feed = best_way();
  for (const auto& w : ways_here())
    if (w.first == way) feed = w.second;
  Checked out;
  std::size_t at = 0;
  auto read = [&](char* into, std::size_t max) -> long {
    const std::size_t n = std::min({max, piece, text.size() - at});
    std::memcpy(into, text.data() + at, n);
    at += n;
    return static_cast<long>(n);
  };
  std::vector<std::uint32_t> all;
  std::size_t consumed = 0;  // offset in the text of the current piece's first byte
  constexpr std::size_t kOverlap = 40;
  out.whole = scan_whole(read, kOverlap, [&](const TextPiece& p) {
    for (std::uint32_t d : *p.dashes) {
      const std::size_t offset = consumed + d;
      if (all.empty() || offset > all.back()) all.push_back(static_cast<std::uint32_t>(offset));
    }
    consumed += p.text.size() - std::min(kOverlap, p.text.size());
  }, feed);
  out.dashes = std::move(all);
  return out;
}

}  // namespace naming_detail

}  // namespace orbo
