#pragma once
// Copying audio files into an item's folder, and finding the audio files of a picked folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"

namespace orbo::audio {

struct Source {
  std::filesystem::path path;
  std::string shown;  // the name the page shows
};

struct AddedFile {
  std::string file;  // library path: "<item id>/<name>"
  std::string name;  // shown name
  std::uint64_t size = 0;
};

struct AddLimits {
  std::size_t max_sources = 5000;
  std::size_t max_walk_entries = 50000;
  int max_listed_level = 15;
};

// Copies the sources in order into `item_folder` (created when missing) under free library
// names. All or nothing: on any failure every file this call created is deleted again (the item
// folder is kept). The caller holds the audio lock.
Result<std::vector<AddedFile>> copy_into_item(const std::string& item_id, const std::filesystem::path& item_folder,
                                              const std::vector<Source>& sources, const AddLimits& limits = {});

// The supported audio files below `picked`, shown by their path inside it with "/" between
// folders, in byte order. `audio_root` is the canonical audio folder, which is never read.
Result<std::vector<Source>> walk_audio_folder(const std::filesystem::path& picked, const std::filesystem::path& audio_root,
                                              const AddLimits& limits = {});

}  // namespace orbo::audio
