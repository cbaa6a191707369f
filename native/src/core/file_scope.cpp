/*
 * Answers whether an absolute path names a regular file under an allowed folder, comparing
 * canonical paths; resolve rebuilds the data folder's audio and covers roots on each call, then
 * adds folders from allow, copied under the mutex.
 */
#include "core/file_scope.h"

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

// True when root's components prefix file's and file has more: root /a/b accepts /a/b/c but
// rejects /a/b itself and /a/bc.
static bool inside(const stdfs::path& file, const stdfs::path& root) {
  auto f = file.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++f) {
    if (r->empty()) continue;  // trailing separator
    if (f == file.end() || *f != *r) return false;
  }
  return f != file.end();
}

void FileScope::allow(const stdfs::path& folder) {
  auto c = real_path(folder);
  std::lock_guard<std::mutex> g(mutex_);
  // A folder realpath cannot resolve is kept lexically normalised instead.
  extra_.push_back(c ? *c : folder.lexically_normal());
}

std::optional<stdfs::path> FileScope::resolve(const stdfs::path& file) const {
  if (!file.is_absolute()) return std::nullopt;
  auto real = real_path(file);
  // Missing files and anything not a regular file give nullopt.
  if (!real || fs::kind(*real) != fs::Kind::Regular) return std::nullopt;
  std::vector<stdfs::path> roots;
  if (auto root = app_data_root()) {
    auto data = *root / kIdentifier;
    for (const char* sub : {"audio", "covers"})
      if (auto c = real_path(data / sub)) roots.push_back(*c);
  }
  {
    std::lock_guard<std::mutex> g(mutex_);
    roots.insert(roots.end(), extra_.begin(), extra_.end());
  }
  for (const auto& r : roots)
    if (inside(*real, r)) return real;
  return std::nullopt;
}

}  // namespace orbo
