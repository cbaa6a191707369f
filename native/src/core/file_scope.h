#pragma once
// Which files on disk the page may load through local-file addresses: the data folder's `audio`
// and `covers` folders, plus folders allowed at run time (an audio library elsewhere).
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

namespace orbo {

class FileScope {
 public:
  // Allows every file under `folder` from now on (until the process ends).
  void allow(const std::filesystem::path& folder);
  // The canonical path of `file` when it is a regular file inside an allowed folder.
  std::optional<std::filesystem::path> resolve(const std::filesystem::path& file) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> extra_;
};

}  // namespace orbo
