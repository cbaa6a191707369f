#pragma once
// Disc images as drives: a cue sheet with raw CDDA (.bin, 2,352 bytes a sector) files. The
// variable ORBO_CD_IMAGES names the cue sheets, separated by ':'; the drive of the k-th one (from 0)
// has the id "img<k>". A JSON file beside a cue sheet, named after it with ".faults.json" in place of
// ".cue", can make the drive misbehave for tests:
//   "counter":        "present" (default), "absent" (the media check answers without a counter),
//                     "none" (the media check fails), "moving" (the count rises at every check),
//                     "stuck" (present, but a swapped disc does not move it)
//   "counterStart":   the first count (default 1)
//   "failSectors":    {"<sector>": n}: reads touching the sector fail n times (-1: always)
//   "blockAtSector":  a read touching this sector blocks until the job is cancelled
//   "swapAfterReads": after this many successful reads another disc is in the drive (its lead-out
//                     moves by one sector; the counter, unless stuck, moves)
//   "trayLockFails":  true: the tray lock request fails
//   "readDelayMs":    a pause before each read (to watch progress in a demo)
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cd/toc.h"
#include "core/result.h"

namespace orbo::cd {

struct CueFile {
  std::filesystem::path path;
  std::uint64_t first_sector = 0;  // of the whole disc
  std::uint64_t sectors = 0;
};

struct CueTrack {
  std::uint8_t number = 0;
  std::uint8_t control = 0;  // 4 for data tracks; FLAGS add 1 (PRE), 2 (DCP), 8 (4CH)
  std::uint32_t start = 0;   // block address
};

struct CueSheet {
  std::vector<CueFile> files;
  std::vector<CueTrack> tracks;
  std::uint32_t lead_out = 0;
};

// Reads a cue sheet and the sizes of its data files (which are looked up beside it).
Result<CueSheet> read_cue(const std::filesystem::path& cue);

// Whether the tray of an image drive is locked now.
bool image_tray_locked(const std::string& id);

// The cue sheets ORBO_CD_IMAGES names, in order.
std::vector<std::filesystem::path> configured_images();

}  // namespace orbo::cd
