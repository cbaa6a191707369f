/*
 * Synthesises a raw CDDA image and its cue sheet in one pass over the tracks. Each sector is 588
 * stereo frames of two 16-bit little-endian samples, written straight to the .bin, while the cue
 * text gathers a TRACK line, optional FLAGS and an INDEX 01 address per track. The running sector
 * count `start` ties the two together, so every INDEX points at the first sector its track's
 * samples occupy. The second overload only wraps plain sector counts as audio tracks.
 */
#include "cd/disc_image_writer.h"

#include <cmath>
#include <cstdio>
#include <fstream>

#include "cd/toc.h"

namespace orbo::cd {

namespace stdfs = std::filesystem;

stdfs::path write_disc_image(const stdfs::path& folder, const std::string& name, const std::vector<ImageTrack>& tracks,
                             std::uint32_t seed) {
  stdfs::create_directories(folder);
  std::ofstream bin(folder / (name + ".bin"), std::ios::binary | std::ios::trunc);
  std::string cue = "FILE \"" + name + ".bin\" BINARY\n";
  // The same seed always gives the same noise stream, so images are reproducible.
  std::uint32_t noise = seed * 2654435761u + 1;
  std::uint64_t start = 0;
  std::vector<char> sector(kSectorBytes);
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    // A data track after audio is a second session: the audio's lead-out, the data's lead-in and
    // pregap lie between them on the disc (silence here, within the previous track's extent).
    if (t > 0 && tracks[t].mode != "AUDIO" && tracks[t - 1].mode == "AUDIO") {
      // The gap is skipped, not written; once the next track is written after it, those bytes read
      // as zeros, and `start` moves on so the data track's INDEX lies past the gap.
      bin.seekp(static_cast<std::streamoff>(kSessionGap) * static_cast<std::streamoff>(kSectorBytes), std::ios::cur);
      start += kSessionGap;
    }
    char line[96];
    std::snprintf(line, sizeof line, "  TRACK %02zu %s\n", t + 1, tracks[t].mode.c_str());
    cue += line;
    if (!tracks[t].flags.empty()) cue += "    FLAGS " + tracks[t].flags + "\n";
    // The address is minutes:seconds:frames at 75 frames a second, so 4500 frames a minute; for
    // example start 4576 gives 01:01:01.
    std::snprintf(line, sizeof line, "    INDEX 01 %02llu:%02llu:%02llu\n", static_cast<unsigned long long>(start / 4500),
                  static_cast<unsigned long long>((start / 75) % 60), static_cast<unsigned long long>(start % 75));
    cue += line;
    // `seed % 7` is added to t before scaling, so with seed 1 track 0 gets 275 Hz and track 1 gets
    // 330 Hz.
    const double freq = 220.0 * (1.0 + 0.25 * static_cast<double>(t + seed % 7));
    // The sample index restarts with each track, so every tone starts at phase zero.
    std::uint64_t sample = 0;
    for (std::uint32_t s = 0; s < tracks[t].sectors; ++s) {
      for (std::size_t i = 0; i < 588; ++i, ++sample) {
        // Linear congruential step; the unsigned arithmetic wraps modulo 2^32.
        noise = noise * 1664525u + 1013904223u;
        const double phase = 2.0 * M_PI * freq * static_cast<double>(sample) / 44100.0;
        // Bits 16 and up give a jitter in [-256, 255], added to the left channel and subtracted
        // from the right.
        const auto jitter = static_cast<int>((noise >> 16) % 512) - 256;
        const auto left = static_cast<std::int16_t>(std::lround(9000.0 * std::sin(phase)) + jitter);
        const auto right = static_cast<std::int16_t>(std::lround(7000.0 * std::sin(phase * 1.5)) - jitter);
        char* p = &sector[i * 4];
        p[0] = static_cast<char>(left & 0xFF);
        p[1] = static_cast<char>((left >> 8) & 0xFF);
        p[2] = static_cast<char>(right & 0xFF);
        p[3] = static_cast<char>((right >> 8) & 0xFF);
      }
      bin.write(sector.data(), static_cast<std::streamsize>(sector.size()));
    }
    start += tracks[t].sectors;
  }
  bin.close();
  const stdfs::path cue_path = folder / (name + ".cue");
  // The cue sheet is written only after the .bin has been closed.
  std::ofstream(cue_path, std::ios::binary | std::ios::trunc) << cue;
  return cue_path;
}

stdfs::path write_disc_image(const stdfs::path& folder, const std::string& name, const std::vector<std::uint32_t>& sectors,
                             std::uint32_t seed) {
  std::vector<ImageTrack> tracks;
  for (auto s : sectors) tracks.push_back(ImageTrack{s, "AUDIO", ""});
  return write_disc_image(folder, name, tracks, seed);
}

}  // namespace orbo::cd
