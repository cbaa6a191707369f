#pragma once
// The table of contents of an audio disc as drives report it (804 bytes: a 4-byte header and 100
// entries of 8 bytes), its checks, and the disc layout and fingerprint derived from it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace orbo::cd {

inline constexpr std::size_t kTocBytes = 804;
inline constexpr std::size_t kSectorBytes = 2352;
inline constexpr std::uint8_t kLeadOutTrack = 170;
inline constexpr std::uint32_t kMaxLeadOut = 450000;  // 100 minutes of sectors
// On an enhanced CD (audio session, then a data session) the audio ends this many sectors before the
// data track starts: the first session's lead-out and the second's lead-in and pregap.
inline constexpr std::uint32_t kSessionGap = 11400;

using TocBuffer = std::array<std::uint8_t, kTocBytes>;

struct TrackLayout {
  std::uint32_t number = 0;
  std::uint32_t start_sector = 0;  // logical block address
  std::uint32_t sectors = 0;
  std::string duration;            // m:ss
};

struct DataTrack {
  std::uint32_t number = 0;
  std::uint32_t start_sector = 0;
};

struct DiscLayout {
  std::string drive_id;
  std::string fingerprint;  // 40 lower-case hex digits, over every track of the table
  std::vector<TrackLayout> tracks;     // the audio tracks, numbered as on the disc
  std::vector<DataTrack> data_tracks;  // enhanced and mixed-mode discs
  std::uint32_t lead_out = 0;          // logical block address

  nlohmann::json to_json() const;
};

// Checks the table of contents (`returned` = the number of valid bytes the drive reported) and
// builds the layout. Errors are drive codes, from the first failing check. Data tracks are listed
// apart and never read as audio: an audio track followed by a data track that comes after the last
// audio track (an enhanced CD) ends kSessionGap sectors before it; a disc without audio tracks is
// "drive_data".
Result<DiscLayout> parse_toc(const TocBuffer& toc, std::size_t returned, const std::string& drive_id);

// "m:ss" for a length in sectors, rounded to the nearest second (37 frames and less round down).
std::string duration_text(std::uint32_t sectors);

// "1 <tracks> <lead-out> <starts...>" with addresses as block address + 150.
std::string toc_text(const std::vector<TrackLayout>& tracks, std::uint32_t lead_out);
// The same over the starts of every track of the table, audio and data.
std::string toc_text(const std::vector<std::uint32_t>& starts, std::uint32_t lead_out);

// Lower-case hex SHA-1 of the bytes.
std::string sha1_hex(const std::string& bytes);

// Builds a table of contents for audio tracks at the given starts (block addresses) and lead-out;
// `control` holds each track's control bits (missing entries are 0). Used by backends that know
// their layout in block addresses, and by tests.
struct TocEntry {
  std::uint8_t track = 0;
  std::uint8_t control = 0;
  std::uint8_t adr = 1;
  std::uint32_t address = 0;  // frame address (block address + 150)
};
// Writes the header and entries; returns the number of valid bytes.
std::size_t build_toc(TocBuffer& out, std::uint8_t first, std::uint8_t last, const std::vector<TocEntry>& entries);

}  // namespace orbo::cd
