#include "covers/cover_store.h"

#include "core/json_read.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "covers/base64.h"
#include "covers/fnv.h"
#include "core/canonical_json.h"
#include "covers/name_matcher.h"
#include "platform/fs.h"
#include "store/backups.h"
#include "store/collection_file.h"
#include "store/naming_texts.h"
#include "store/data_folder.h"

namespace orbo {

namespace stdfs = std::filesystem;
using json = nlohmann::json;

namespace {

struct Prefix {
  std::string_view text;
  std::string_view extension;
};
constexpr Prefix kPrefixes[] = {
    {"data:image/jpeg;base64", "jpg"},
    {"data:image/jpg;base64", "jpg"},
    {"data:image/png;base64", "png"},
    {"data:image/webp;base64", "webp"},
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Bytes that do not form UTF-8 become U+FFFD, one for each maximal bad sequence.
std::string lossy_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  std::size_t n = in.size(), i = 0;
  while (i < n) {
    unsigned char c = s[i];
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c < 0x80) len = 1;
    else if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) len = 3, lo = 0xA0;
    else if (c >= 0xE1 && c <= 0xEC) len = 3;
    else if (c == 0xED) len = 3, hi = 0x9F;
    else if (c >= 0xEE && c <= 0xEF) len = 3;
    else if (c == 0xF0) len = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) len = 4, hi = 0x8F;
    std::size_t good = len ? 1 : 0;
    if (len > 1) {
      for (std::size_t k = 1; k < len && i + k < n; ++k) {
        unsigned char b = s[i + k];
        unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) break;
        ++good;
      }
    }
    if (len && good == len) {
      out.append(in.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      i += good ? good : 1;
    }
  }
  return out;
}

}  // namespace

std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t h = fnv::kOffsetBasis;
  for (unsigned char c : bytes) h = fnv::step(h, c);
  return h;
}

namespace {
std::string name_of(std::uint64_t hash, std::size_t size, std::string_view extension) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  std::string name(hex);
  name += '-';
  name += std::to_string(size);
  name += '.';
  name += extension;
  return name;
}
}  // namespace

std::string cover_file_name(std::string_view bytes, std::string_view extension) {
  return name_of(fnv1a64(bytes), bytes.size(), extension);
}

bool is_cover_file_name(std::string_view name) {
  if (name.size() < 4 || name.size() > 64) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return false;
  }
  if (name.find("..") != std::string_view::npos) return false;
  return ends_with(name, ".jpg") || ends_with(name, ".png") || ends_with(name, ".webp");
}

Result<stdfs::path> covers_folder() {
  auto dir = data_folder();
  if (!dir) return std::move(dir).failure();
  auto folder = *dir / kCoversFolder;
  if (fs::is_link(folder)) return err(texts::kCoversLinked);
  if (auto s = fs::make_dirs(folder); !s) return err("Could not create " + folder.string() + ": " + s.error());
  return folder;
}

namespace {
// The covers folder `folder` (as covers_folder() gives it), opened without following a link.
Result<UniqueFd> open_folder(const stdfs::path& folder) {
  int e = 0;
  auto fd = fs::open_below(folder.parent_path(), kCoversFolder, O_RDONLY | O_DIRECTORY, 0, &e);
  if (!fd) return err(e == ELOOP ? std::string(texts::kCoversLinked) : "Could not open " + folder.string() + ": " + fd.error());
  return fd;
}
}  // namespace

Result<UniqueFd> open_covers_folder() {
  auto folder = covers_folder();
  if (!folder) return std::move(folder).failure();
  return open_folder(*folder);
}

namespace {
// True when the folder holds `name` as a regular file with exactly these bytes.
bool holds_cover(int dir, const std::string& name, std::string_view bytes) {
  UniqueFd f(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!f) return false;
  struct stat st {};
  if (::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != bytes.size()) return false;
  auto have = fs::read_all(f.get());
  return have && *have == bytes;
}
}  // namespace

Result<std::string> covers_root_dir() {
  auto folder = covers_folder();
  if (!folder) return std::move(folder).failure();
  return lossy_utf8(folder->native());
}

namespace {
// The covers folder, open: at once when it is there as a real folder, else as covers_folder()
// finds or makes it (and words what is wrong).
Result<UniqueFd> open_folder_for_save(stdfs::path& folder) {
  if (auto root = app_data_root()) {
    folder = *root / kIdentifier / kCoversFolder;
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd) return fd;
  }
  auto made = covers_folder();
  if (!made) return std::move(made).failure();
  folder = *made;
  return open_folder(folder);
}
}  // namespace

Result<std::string> save_cover(std::string_view dataUrl, fs::PendingFlushes* pending) {
  auto comma = dataUrl.find(',');
  if (comma == std::string_view::npos) return err(texts::kNotAPicture);
  std::string_view head = dataUrl.substr(0, comma);
  std::string_view extension;
  for (const auto& p : kPrefixes)
    if (head == p.text) extension = p.extension;
  if (extension.empty()) return err(texts::kNotAPicture);

  const std::string_view text = trim(dataUrl.substr(comma + 1));
  const auto size = base64::decoded_size(text);
  if (!size) return err(texts::kNotAPicture);
  if (*size == 0 || *size > kMaxPictureBytes) {
    // Too large only when it is a picture at all.
    if (!base64::decode(text)) return err(texts::kNotAPicture);
    return err(texts::kPictureTooLarge);
  }
  // Decoded into storage that is not cleared first, and hashed many bytes at a time where the
  // processor can, else in the same pass as the decoding.
  std::unique_ptr<char[]> bytes(new char[*size + 3]);
  std::uint64_t hash = 0;
  const bool wide = fnv::wide();
  if (!base64::decode_to(text, bytes.get(), wide ? nullptr : &hash)) return err(texts::kNotAPicture);
  const std::string_view picture(bytes.get(), *size);
  if (wide) hash = fnv::hash_wide(fnv::kOffsetBasis, reinterpret_cast<const unsigned char*>(bytes.get()), *size);

  std::string name = name_of(hash, *size, extension);
  stdfs::path folder;
  auto dirFd = open_folder_for_save(folder);  // the folder resolved once
  if (!dirFd) return std::move(dirFd).failure();
  const int dir = dirFd->get();
  // A file of that name that is not this picture (a race, a crash, a planted link) counts as absent.
  if (holds_cover(dir, name, picture)) return name;

  // Under its final name a cover file is always whole: written aside under a name of its own
  // (created new, never through a link), then renamed. The collection that names this file is
  // saved right after: the picture must be on the disk first, or a power cut could leave a named
  // cover empty. With `pending` that flush is left to the next collection save.
  fs::AtomicFile out(dir, folder, name);
  auto failed = [](const Status& s) { return err(texts::kCouldNotSaveCover + s.error()); };
  if (auto s = out.open(); !s) return failed(s);
  if (auto s = out.write(picture); !s) return failed(s);
  if (auto s = out.commit(pending); !s) return failed(s);
  return name;
}

Result<std::string> cover_data(std::string_view file) {
  if (!is_cover_file_name(file)) return err(texts::kNotACoverFile);
  auto dir = open_covers_folder();
  if (!dir) return std::move(dir).failure();
  UniqueFd f(::openat(dir->get(), std::string(file).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!f) return err(texts::kCouldNotReadCover + fs::reason(errno));
  auto bytes = fs::read_all(f.get());
  if (!bytes) return err(texts::kCouldNotReadCover + bytes.error());
  std::string_view type = ends_with(file, ".png") ? "image/png" : ends_with(file, ".webp") ? "image/webp" : "image/jpeg";
  std::string out = "data:";
  out += type;
  out += ";base64,";
  out += base64::encode(*bytes);
  return out;
}

Result<std::int64_t> tidy_covers(const CollectionStore* store) {
  auto dir = data_folder();
  if (!dir) return std::move(dir).failure();

  // The covers are listed before any text is read, so a cover saved while tidying runs is not
  // among the candidates.
  auto folderFd = open_covers_folder();
  if (!folderFd) return std::move(folderFd).failure();
  std::vector<std::string> names;
  {
    int listFd = ::openat(folderFd->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (!d) {
      if (listFd >= 0) ::close(listFd);
      return std::int64_t{0};
    }
    errno = 0;
    while (dirent* e = ::readdir(d)) {
      std::string_view n = e->d_name;
      if (n != "." && n != "..") names.emplace_back(n);
      errno = 0;
    }
    bool listed = errno == 0;
    ::closedir(d);
    if (!listed) return std::int64_t{0};
  }
  if (names.empty()) return std::int64_t{0};
  NameMatcher matcher(std::move(names));

  // Every text that may name a cover must be read; one that cannot means nothing is deleted.
  const std::size_t overlap = matcher.longest() > 0 ? matcher.longest() - 1 : 0;
  auto scan = [&](const TextPiece& piece) {
    if (piece.dashes)
      matcher.scan(piece.text, *piece.dashes);
    else
      matcher.scan(piece.text);
  };
  if (!scan_naming_pieces(*dir, overlap, scan, store).complete) return std::int64_t{0};

  std::int64_t deleted = 0;
  for (std::size_t i = 0; i < matcher.names().size(); ++i) {
    if (matcher.found(i)) continue;
    if (::unlinkat(folderFd->get(), matcher.names()[i].c_str(), 0) == 0) ++deleted;
  }
  return deleted;
}

}  // namespace orbo
