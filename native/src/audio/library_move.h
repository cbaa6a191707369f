#pragma once
// Moving the audio library to a folder the user picked: a verified copy of the whole library
// into "ORBO Audio" there, after which the setting names the new place. The old files stay.
#include <cstddef>
#include <filesystem>

#include "core/breakable_lock.h"
#include "store/file_scope.h"
#include "core/result.h"

namespace orbo::audio {

struct LibraryLimits {
  std::size_t max_entries = 500000;  // entries of the whole library
  int max_listed_level = 15;         // folders down to level 16 are copied
};

// Everything after the folder dialog: takes the audio lock, checks the picked folder, copies the
// library into a staging folder beside "ORBO Audio", renames it into place, allows it in the
// scope and writes the setting. Answers the new audio folder (or the current one when it is
// already there). A failed move leaves the setting, the old library and no staging folder.
Result<std::filesystem::path> move_library(const std::filesystem::path& picked, BreakableLock& lock, FileScope& scope,
                                           const LibraryLimits& limits = {});

// The library copy alone: `from` (the current audio folder) into the empty folder `staging`.
Status copy_library(const std::filesystem::path& from, const std::filesystem::path& staging,
                    const LibraryLimits& limits = {});

}  // namespace orbo::audio
