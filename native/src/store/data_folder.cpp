/*
 * Finds the per-user data root from XDG_DATA_HOME, falling back to HOME and then the password
 * database, and creates the program's folder below it on each call.
 */
#include "store/data_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/fs.h"

namespace orbo {

Result<std::filesystem::path> app_data_root() {
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') return std::filesystem::path(x);
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) home = pw->pw_dir;
  }
  // A relative XDG_DATA_HOME is skipped, but a relative home is an error, so any path returned is
  // absolute.
  if (!home || !*home || *home != '/') return err("the home folder is not known");
  return std::filesystem::path(home) / ".local" / "share";
}

Result<std::filesystem::path> data_folder() {
  auto root = app_data_root();
  if (!root) return err("Could not find the data folder: " + root.error());
  auto dir = *root / kIdentifier;
  if (auto s = fs::make_dirs(dir); !s) return err("Could not create " + dir.string() + ": " + s.error());
  return dir;
}

}  // namespace orbo
