/*
 * Removes temporary files left by interrupted writes in three places: the data folder itself, its
 * backups folder and its covers folder. Each pass opens one folder and lists it through a second
 * descriptor. It gathers the names that match that folder's pattern, then unlinks them relative to
 * the folder descriptor. The answer is the sum of the successful unlinks.
 */
#include "store/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "covers/cover_store.h"
#include "platform/fs.h"
#include "store/backups.h"
#include "store/collection_file.h"

namespace orbo {

namespace {

// True only for a non-empty run of ASCII digits.
bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// "<base>.<digits>.tmp": the base, or "" when the name is not of that form.
std::string_view temp_base(std::string_view name) {
  constexpr std::string_view tail = ".tmp";
  // Example: "x.json.123.tmp" loses ".tmp", splits at its last dot, "123" is digits, so the base
  // is "x.json".
  if (name.size() <= tail.size() || name.substr(name.size() - tail.size()) != tail) return {};
  std::string_view rest = name.substr(0, name.size() - tail.size());
  auto dot = rest.rfind('.');
  if (dot == std::string_view::npos || !digits(rest.substr(dot + 1))) return {};
  return rest.substr(0, dot);
}

// A cover's temporary file: "<cover name>.<ns>-<pid>-<n>.tmp", or the older "<hash>-<size>.tmp".
bool cover_temp(std::string_view name) {
  constexpr std::string_view tail = ".tmp";
  if (name.size() <= tail.size() || name.substr(name.size() - tail.size()) != tail) return false;
  std::string_view rest = name.substr(0, name.size() - tail.size());
  // Older form: exactly 16 lowercase hex characters, a dash, then digits, for example
  // "0123456789abcdef-4096.tmp".
  if (rest.size() > 17 && rest[16] == '-' && digits(rest.substr(17))) {
    for (char c : rest.substr(0, 16))
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
  }
  auto dot = rest.rfind('.');
  if (dot == std::string_view::npos || !is_cover_file_name(rest.substr(0, dot))) return false;
  std::string_view stamp = rest.substr(dot + 1);
  auto a = stamp.find('-'), b = stamp.rfind('-');
  // Newer form: the stamp needs two distinct dashes and three non-empty digit runs, so "17-42-3"
  // passes while "1--2" and "17-42" fail.
  return a != std::string_view::npos && b != a && digits(stamp.substr(0, a)) && digits(stamp.substr(a + 1, b - a - 1)) &&
         digits(stamp.substr(b + 1));
}

template <typename Match>
std::size_t remove_matching(const std::filesystem::path& base, const char* sub, Match match) {
  // A null `sub` opens `base` itself; otherwise the folder is reached through fs::open_below.
  auto dir = sub ? fs::open_below(base, sub, O_RDONLY | O_DIRECTORY) : Result<UniqueFd>(UniqueFd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
  if (!dir || !*dir) return 0;
  // The folder is listed through its own duplicate of ".", because closedir closes the descriptor
  // it was given while `dir` must stay open for unlinkat.
  int listFd = ::openat(dir->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = listFd < 0 ? nullptr : ::fdopendir(listFd);
  if (!d) {
    // fdopendir failed without taking ownership, so the descriptor is closed here.
    if (listFd >= 0) ::close(listFd);
    return 0;
  }
  // All matches are collected before any unlink, so the folder does not change while readdir walks
  // it.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d))
    if (match(std::string_view(e->d_name))) names.emplace_back(e->d_name);
  ::closedir(d);
  std::size_t removed = 0;
  for (const auto& n : names)
    if (::unlinkat(dir->get(), n.c_str(), 0) == 0) ++removed;
  return removed;
}

}  // namespace

std::size_t remove_stale_temporaries(const std::filesystem::path& dataDir) {
  std::size_t removed = remove_matching(dataDir, nullptr, [](std::string_view n) {
    auto base = temp_base(n);
    return base == kCollectionName || base == kPreviousName;
  });
  removed += remove_matching(dataDir, kBackupsFolder, [](std::string_view n) { return is_daily_backup_name(temp_base(n)); });
  removed += remove_matching(dataDir, kCoversFolder, cover_temp);
  return removed;
}

}  // namespace orbo
