/*
 * Walks from the path up through each parent with lstat, so a link anywhere in the chain is seen
 * rather than followed; components that do not exist yet are passed over.
 */
#include "audio/link_check.h"

#include <sys/stat.h>

#include <cerrno>

#include "audio/audio_texts.h"

namespace orbo::audio {

Status check_links(const std::filesystem::path& path) {
  std::filesystem::path p = path;
  for (;;) {
    if (!p.empty()) {
      struct stat st {};
      if (::lstat(p.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) return err(text::kUnavailable);
      } else if (S_ISLNK(st.st_mode)) {
        return err(text::kNoLinks);
      }
    }
    auto parent = p.parent_path();
    if (parent == p || parent.empty()) break;
    p = std::move(parent);
  }
  return {};
}

}  // namespace orbo::audio
