#pragma once
// Writes disc images (one raw .bin and its cue sheet) of synthesised audio, for tests, demos and
// benchmarks.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orbo::cd {

struct ImageTrack {
  std::uint32_t sectors = 0;
  std::string mode = "AUDIO";  // or "MODE1/2352" for a data track
  std::string flags;           // e.g. "PRE", "4CH"
};

// Writes <folder>/<name>.bin and <folder>/<name>.cue; returns the cue sheet's path. The audio of
// each track is a tone of its own with a little noise, the same for the same seed.
std::filesystem::path write_disc_image(const std::filesystem::path& folder, const std::string& name,
                                       const std::vector<ImageTrack>& tracks, std::uint32_t seed = 1);

// The same with audio tracks of the given lengths.
std::filesystem::path write_disc_image(const std::filesystem::path& folder, const std::string& name,
                                       const std::vector<std::uint32_t>& sectors, std::uint32_t seed = 1);

}  // namespace orbo::cd
