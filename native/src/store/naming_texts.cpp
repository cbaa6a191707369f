#include "store/naming_texts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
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

// Follows a text's brackets and strings, piece by piece, to tell a whole object from one cut
// short: it must open with '{' and close the last bracket it opened at its very end. Sixty-four
// bytes are looked at together: where they hold no backslash, the quotes give which bytes are
// inside strings at once, and brackets are only followed one by one when they could close the
// outermost object; elsewhere byte by byte.
class WholeObject {
 public:
  void feed(const char* p, const char* end) {
    if (!started_) {
      while (p < end && space(*p)) ++p;
      if (p == end) return;
      if (*p != '{') broken_ = true;
      started_ = true;
    }
    while (p < end && !broken_ && !closed_) {
      const std::size_t n = std::min<std::size_t>(64, static_cast<std::size_t>(end - p));
      block(p, n);
      if (!closed_) p += n;
    }
    if (closed_) tail(after_ ? after_ : p, end);
    after_ = nullptr;
  }
  bool whole() const { return started_ && closed_ && !broken_; }

 private:
  static bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  // After the closing bracket only white space may follow.
  void tail(const char* p, const char* end) {
    for (; p < end; ++p)
      if (!space(*p)) broken_ = true;
  }

  struct Masks {
    std::uint64_t backslashes = 0, quotes = 0, opens = 0, closes = 0;
  };
  // Bit i of each mask set where p[i] is that character, for the n <= 64 bytes at p.
  static Masks masks(const char* p, std::size_t n) {
    Masks m;
#if defined(__SSE2__)
    if (n == 64) {
      for (int i = 3; i >= 0; --i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        // '{' '}' '[' ']': clear bit 5 ('{'->'[', '}'->']'), then compare with '[' and ']'
        const __m128i folded = _mm_andnot_si128(_mm_set1_epi8(0x20), v);
        auto lane = [&](__m128i hit) { return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(hit))); };
        m.backslashes = (m.backslashes << 16) | lane(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
        m.quotes = (m.quotes << 16) | lane(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
        m.opens = (m.opens << 16) | lane(_mm_cmpeq_epi8(folded, _mm_set1_epi8('[')));
        m.closes = (m.closes << 16) | lane(_mm_cmpeq_epi8(folded, _mm_set1_epi8(']')));
      }
      return m;
    }
#endif
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t bit = std::uint64_t{1} << i;
      switch (p[i]) {
        case '\\': m.backslashes |= bit; break;
        case '"': m.quotes |= bit; break;
        case '{': case '[': m.opens |= bit; break;
        case '}': case ']': m.closes |= bit; break;
        default: break;
      }
    }
    return m;
  }
  // Bit i set when an odd number of bits at or below i are set in x.
  static std::uint64_t prefix_xor(std::uint64_t x) {
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
  }

  void block(const char* p, std::size_t n) {
    const Masks m = masks(p, n);
    if (escapeNext_ || m.backslashes) return bytes(p, n);
    const std::uint64_t inside = prefix_xor(m.quotes) ^ (inString_ ? ~std::uint64_t{0} : 0);
    const std::uint64_t opens = m.opens & ~inside, closes = m.closes & ~inside;
    inString_ = (inside >> (n - 1)) & 1;
    const long closeCount = __builtin_popcountll(closes);
    if (closeCount < depth_) {
      // Cannot reach the outermost level in these bytes.
      depth_ += __builtin_popcountll(opens) - closeCount;
      return;
    }
    for (std::uint64_t left = opens | closes; left; left &= left - 1) {
      const std::size_t at = static_cast<std::size_t>(__builtin_ctzll(left));
      if ((opens >> at) & 1) {
        ++depth_;
      } else if (!close(p + at)) {
        return;
      }
    }
  }

  // One closing bracket at p: false when it ends the object (or breaks it).
  bool close(const char* p) {
    if (depth_ == 0) {
      broken_ = true;
      return false;
    }
    if (--depth_ == 0) {
      closed_ = true;
      after_ = p + 1;
      return false;
    }
    return true;
  }

  void bytes(const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const char c = p[i];
      if (escapeNext_) {
        escapeNext_ = false;
      } else if (inString_) {
        if (c == '"') inString_ = false;
        else if (c == '\\') escapeNext_ = true;
      } else if (c == '"') {
        inString_ = true;
      } else if (c == '{' || c == '[') {
        ++depth_;
      } else if ((c == '}' || c == ']') && !close(p + i)) {
        return;
      }
    }
  }

  bool started_ = false, broken_ = false, inString_ = false, closed_ = false, escapeNext_ = false;
  const char* after_ = nullptr;  // just past the closing bracket, in the piece being fed
  long depth_ = 0;
};

// Streams the open file through `scan` in pieces; false when it cannot be read to its end or is
// not a whole object.
bool scan_whole(int fd, std::size_t overlap, const std::function<void(std::string_view)>& scan) {
  std::string buf(overlap + kPiece, '\0');
  std::size_t have = 0;
  WholeObject shape;
  for (;;) {
    ssize_t n = ::read(fd, buf.data() + have, kPiece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    shape.feed(buf.data() + have, buf.data() + have + n);
    have += static_cast<std::size_t>(n);
    scan(std::string_view(buf.data(), have));
    const std::size_t tail = std::min(overlap, have);
    std::memmove(buf.data(), buf.data() + have - tail, tail);
    have = tail;
  }
  return shape.whole();
}

}  // namespace

NamingScan scan_naming_texts(const stdfs::path& dataDir, std::size_t overlap, const std::function<void(std::string_view)>& scan) {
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
      auto text = fs::read_all(fd->get());
      whole = text && check_collection(*text);
      if (whole) scan(*text);
    } else if (fd) {
      struct stat st {};
      whole = ::fstat(fd->get(), &st) == 0 && S_ISREG(st.st_mode) && scan_whole(fd->get(), overlap, scan);
    }
    if (!whole) {
      result.complete = false;
      return result;
    }
  }
  return result;
}

}  // namespace orbo
