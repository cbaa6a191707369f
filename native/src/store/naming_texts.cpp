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
// short: it must open with '{' and close the last bracket it opened at its very end. Sixteen
// bytes are looked at together; only quotes, backslashes and brackets are handled one by one.
class WholeObject {
 public:
  void feed(const char* p, const char* end) {
    const char* const from = p;
    if (!started_) {
      while (p < end && space(*p)) ++p;
      if (p == end) return;
      if (*p != '{') broken_ = true;
      started_ = true;
    }
    if (closed_) return tail(p, end);
    std::size_t i = static_cast<std::size_t>(p - from);
    const std::size_t n = static_cast<std::size_t>(end - from);
    if (skipFirst_) {
      skipFirst_ = false;
      ++i;
    }
    while (i < n && !broken_) {
      std::uint32_t mask = 0;
      std::size_t block = std::min<std::size_t>(16, n - i);
#if defined(__SSE2__)
      if (block == 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
            // '{' '}' '[' ']': clear bit 5 ('{'->'[', '}'->']'), then compare with '[' and ']'
            [&] {
              const __m128i folded = _mm_andnot_si128(_mm_set1_epi8(0x20), v);
              return _mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8('[')), _mm_cmpeq_epi8(folded, _mm_set1_epi8(']')));
            }());
        mask = static_cast<std::uint32_t>(_mm_movemask_epi8(hit));
      } else
#endif
      {
        for (std::size_t k = 0; k < block; ++k) {
          const char c = from[i + k];
          if (c == '"' || c == '\\' || c == '{' || c == '}' || c == '[' || c == ']') mask |= 1u << k;
        }
      }
      while (mask) {
        const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
        mask &= mask - 1;
        if (at < skip_) continue;  // the character a backslash escaped
        const char c = from[at];
        if (inString_) {
          if (c == '"') inString_ = false;
          else if (c == '\\') skip_ = at + 2;
          continue;
        }
        if (c == '"') {
          inString_ = true;
        } else if (c == '{' || c == '[') {
          ++depth_;
        } else if (c == '}' || c == ']') {
          if (depth_ == 0) {
            broken_ = true;
            return;
          }
          if (--depth_ == 0) {
            closed_ = true;
            return tail(from + at + 1, end);
          }
        }
      }
      i += block;
    }
    // An escape whose character is in the next piece.
    if (skip_ > n) skipFirst_ = true;
    skip_ = 0;
  }
  bool whole() const { return started_ && closed_ && !broken_; }

 private:
  static bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  // After the closing bracket only white space may follow.
  void tail(const char* p, const char* end) {
    for (; p < end; ++p)
      if (!space(*p)) broken_ = true;
  }

  bool started_ = false, broken_ = false, inString_ = false, closed_ = false, skipFirst_ = false;
  std::size_t skip_ = 0;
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
