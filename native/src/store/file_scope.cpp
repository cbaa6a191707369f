#include "store/file_scope.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "platform/fs.h"
#include "store/data_folder.h"

namespace orbo {

namespace stdfs = std::filesystem;

static std::optional<stdfs::path> real_path(const stdfs::path& p) {
  std::unique_ptr<char, decltype(&std::free)> r(::realpath(p.c_str(), nullptr), &std::free);
  if (!r) return std::nullopt;
  return stdfs::path(r.get());
}

// The components of `file` below `root`, or nothing when it is not strictly inside.
static std::optional<std::vector<std::string>> below(const stdfs::path& file, const stdfs::path& root) {
  auto f = file.begin();
  for (auto r = root.begin(); r != root.end(); ++r) {
    if (r->empty()) continue;  // trailing separator
    if (f == file.end() || *f != *r) return std::nullopt;
    ++f;
  }
  std::vector<std::string> rest;
  for (; f != file.end(); ++f) {
    std::string part = f->string();
    if (part.empty() || part == ".") continue;  // a trailing separator or "."
    if (part == "..") return std::nullopt;
    rest.push_back(std::move(part));
  }
  if (rest.empty()) return std::nullopt;
  return rest;
}

// Walks `parts` from the folder `dir` without following any link; the last part must be a file.
static std::optional<UniqueFd> open_beneath(UniqueFd dir, const std::vector<std::string>& parts) {
  auto file = fs::walk_below(std::move(dir), parts, O_RDONLY);
  if (!file) return std::nullopt;
  struct stat st {};
  if (::fstat(file->get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return std::move(*file);
}

void FileScope::allow(const stdfs::path& folder) {
  auto c = real_path(folder);
  std::lock_guard<std::mutex> g(mutex_);
  extra_.push_back(c ? *c : folder.lexically_normal());
}

std::optional<UniqueFd> FileScope::open(const stdfs::path& file) const {
  if (!file.is_absolute()) return std::nullopt;
  // The data folder's own `audio` and `covers`: reached from the application-data folder (as
  // named and as resolved), and neither they nor anything below them may be a link.
  if (auto root = app_data_root()) {
    for (const auto& base : {std::optional<stdfs::path>(*root), real_path(*root)}) {
      if (!base) continue;
      for (const char* sub : {"audio", "covers"}) {
        auto rest = below(file, *base / kIdentifier / sub);
        if (!rest) continue;
        UniqueFd top(::open(base->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!top) return std::nullopt;
        rest->insert(rest->begin(), {kIdentifier, sub});
        return open_beneath(std::move(top), *rest);
      }
    }
  }
  std::vector<stdfs::path> extra;
  {
    std::lock_guard<std::mutex> g(mutex_);
    extra = extra_;
  }
  for (const auto& r : extra) {
    auto rest = below(file, r);
    if (!rest) continue;
    // Allowed folders are stored resolved: no component of theirs may have become a link since.
    std::vector<std::string> parts;
    for (const auto& p : r.relative_path())
      if (!p.empty() && p != ".") parts.push_back(p.string());
    parts.insert(parts.end(), rest->begin(), rest->end());
    UniqueFd top(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (auto f = open_beneath(std::move(top), parts)) return f;
  }
  return std::nullopt;
}

std::optional<stdfs::path> FileScope::resolve(const stdfs::path& file) const {
  if (open(file)) return file;
  return std::nullopt;
}

}  // namespace orbo
