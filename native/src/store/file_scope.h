#pragma once
// Which files on disk the page may load through local-file addresses: the data folder's `audio`
// and `covers` folders, plus folders allowed at run time (an audio library elsewhere).
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/unique_fd.h"

namespace orbo {

class FileScope {
 public:
  // Allows every file under `folder` from now on (until the process ends).
  void allow(const std::filesystem::path& folder);
  // `file` opened for reading when it is a regular file inside an allowed folder. The file is
  // reached from the allowed folder one component at a time, never through a link, so what is
  // checked is what is opened. A linked `audio` or `covers` folder allows nothing.
  std::optional<UniqueFd> open(const std::filesystem::path& file) const;
  // The same check, for callers that only ask: the path itself when `open` would succeed.
  std::optional<std::filesystem::path> resolve(const std::filesystem::path& file) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> extra_;
};

}  // namespace orbo
