#include "store/naming_texts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Follows a text's brackets and strings, piece by piece, to tell a whole object from one cut
// short: it must open with '{' and close the last bracket it opened at its very end.
class WholeObject {
 public:
  void feed(const char* p, const char* end) {
    while (p < end && !broken_) {
      if (inString_) {
        const char* q = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
        const char* stop = q ? q : end;
        // Backslashes right before the quote (or the piece's end), with those carried over.
        std::size_t run = 0;
        for (const char* b = stop; b > p && b[-1] == '\\'; --b) ++run;
        if (run == static_cast<std::size_t>(stop - p)) run += backslashes_;
        if (!q) {
          backslashes_ = run;
          return;
        }
        backslashes_ = 0;
        if (run % 2 == 0) inString_ = false;  // an odd run escapes the quote
        p = q + 1;
        continue;
      }
      const char c = *p++;
      if (space(c)) continue;
      if (!started_) {
        if (c != '{') broken_ = true;
        started_ = true;
      } else if (depth_ == 0) {
        broken_ = true;  // anything after the closing bracket
      }
      if (c == '"') inString_ = true;
      else if (c == '{' || c == '[') ++depth_;
      else if ((c == '}' || c == ']') && depth_-- == 0) broken_ = true;
    }
  }
  bool whole() const { return started_ && !broken_ && !inString_ && depth_ == 0; }

 private:
  bool started_ = false, broken_ = false, inString_ = false;
  std::size_t backslashes_ = 0;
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
