/*
 * Turns the table of contents a drive reports into a checked disc layout with a fingerprint, and
 * writes such tables for backends and tests. parse_toc checks the header, then reads each 8-byte
 * entry's minute, second and frame address and converts it to a block address by subtracting 150.
 * It then checks that the starts are ordered, lists data tracks apart from audio tracks, and
 * shortens the last audio track of an enhanced CD by kSessionGap. It hashes toc_text over every
 * track start with sha1_hex. build_toc writes the same byte layout that parse_toc reads.
 */
#include "cd/toc.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>

#include "cd/codes.h"

namespace orbo::cd {

// Adding 37 frames before dividing rounds to the nearest second (75 frames a second, 4500 a
// minute). For example, 4537 sectors gives 4574, which is "1:00", while 4538 gives 4575, which is
// 61 seconds and "1:01".
std::string duration_text(std::uint32_t sectors) {
  const std::uint64_t s = static_cast<std::uint64_t>(sectors) + 37;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llu:%02llu", static_cast<unsigned long long>(s / 4500),
                static_cast<unsigned long long>((s / 75) % 60));
  return buf;
}

std::string toc_text(const std::vector<std::uint32_t>& starts, std::uint32_t lead_out) {
  // The leading "1" is the first track number, followed by the track count, the lead-out and each
  // start, all as frame addresses. For example, starts {0, 15000} with lead-out 30000 give "1 2
  // 30150 150 15150".
  std::string t = "1 " + std::to_string(starts.size()) + " " + std::to_string(lead_out + 150);
  for (auto s : starts) t += " " + std::to_string(s + 150);
  return t;
}

std::string toc_text(const std::vector<TrackLayout>& tracks, std::uint32_t lead_out) {
  std::vector<std::uint32_t> starts;
  for (const auto& tr : tracks) starts.push_back(tr.start_sector);
  return toc_text(starts, lead_out);
}

// Each digest byte becomes two hex digits, high nibble first, so the result is always 40
// characters.
std::string sha1_hex(const std::string& bytes) {
  unsigned char md[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), md);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : md) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

Result<DiscLayout> parse_toc(const TocBuffer& toc, std::size_t returned, const std::string& drive_id) {
  // Header.
  if (returned < 12) return err(kDisc);
  // Caps the drive's count at the buffer size, so a drive that claims more than 804 bytes cannot
  // push the later checks past the array.
  const std::size_t valid = std::min(returned, kTocBytes);
  const unsigned first = toc[2], n = toc[3];
  if (first != 1) return err(kDisc);
  if (n < 1 || n > 99) return err(kDisc);
  // The big-endian length field counts the bytes after itself, hence the +2. It must cover the
  // 4-byte header, the n track entries and the lead-out entry (8n+12), and it must not exceed the
  // valid bytes, so every entry the loop reads is data the drive actually returned.
  const std::size_t stated = (static_cast<std::size_t>(toc[0]) << 8 | toc[1]) + 2;
  if (stated > valid || stated < 8 * n + 12) return err(kDisc);

  // Entries 0..n-1 are the tracks, entry n the lead-out.
  std::vector<std::uint32_t> lba(n + 1);
  std::vector<bool> data(n, false);
  for (unsigned i = 0; i <= n; ++i) {
    const std::uint8_t* e = &toc[4 + 8 * i];
    const unsigned control = e[1] & 0x0F;
    const unsigned number = e[2];
    if (i < n) {
      // Track entries must be numbered 1..n in order.
      if (number != i + 1) return err(kData);
      // Control bit 4 marks a data track. An audio track with bit 1 or bit 8 set is refused with
      // kDiscFeature.
      data[i] = (control & 4) != 0;
      if (!data[i] && ((control & 1) || (control & 8))) return err(kDiscFeature);
    } else if (number != kLeadOutTrack) {
      return err(kDisc);
    }
    const unsigned m = e[5], s = e[6], f = e[7];
    if (s >= 60 || f > 74) return err(kDisc);
    // For example, 02:00:00 gives (2*60+0)*75+0 = 9000, which is block address 8850. Addresses
    // below 150 are refused so the subtraction cannot wrap.
    const std::uint32_t address = (m * 60 + s) * 75 + f;
    if (address < 150) return err(kDisc);
    lba[i] = address - 150;
  }

  // Addresses.
  const std::uint32_t lead_out = lba[n];
  // A lead-out beyond 100 minutes of sectors is refused.
  if (lead_out > kMaxLeadOut) return err(kDisc);
  for (unsigned i = 1; i < n; ++i)
    if (lba[i] <= lba[i - 1]) return err(kDisc);
  // Starts must strictly increase, and the last track must start before the lead-out, so every
  // track length below is at least one sector.
  if (lba[0] > lead_out || lba[n - 1] >= lead_out) return err(kDisc);

  // Audio tracks only; a data track is never read as audio.
  unsigned last_audio = n;
  // last_audio ends as the index of the last audio track. It stays at n only when every track is
  // data.
  for (unsigned i = 0; i < n; ++i)
    if (!data[i]) last_audio = i;
  if (last_audio == n) return err(kData);

  DiscLayout layout;
  layout.drive_id = drive_id;
  layout.lead_out = lead_out;
  for (unsigned i = 0; i < n; ++i) {
    if (data[i]) {
      layout.data_tracks.push_back({i + 1, lba[i]});
      continue;
    }
    // An audio track ends where the next entry starts, whether that entry is a track or the
    // lead-out.
    std::uint32_t end = lba[i + 1];
    // This applies only when tracks follow the last audio track, and the gap must leave at least
    // one sector. For example, a start of 200000 with the next track at 250000 gives an end of
    // 238600 and 38600 sectors.
    if (i == last_audio && i + 1 < n) {
      // The audio session of an enhanced CD ends before the gap that leads to its data session.
      if (end < lba[i] + kSessionGap + 1) return err(kDisc);
      end -= kSessionGap;
    }
    TrackLayout t;
    t.number = i + 1;
    t.start_sector = lba[i];
    t.sectors = end - lba[i];
    t.duration = duration_text(t.sectors);
    layout.tracks.push_back(std::move(t));
  }
  // The fingerprint covers the starts of every track, data tracks included, with the lead-out
  // entry dropped from lba, and it does not depend on drive_id.
  layout.fingerprint = sha1_hex(toc_text(std::vector<std::uint32_t>(lba.begin(), lba.end() - 1), lead_out));
  return layout;
}

nlohmann::json DiscLayout::to_json() const {
  nlohmann::json tr = nlohmann::json::array();
  for (const auto& t : tracks)
    tr.push_back({{"number", t.number}, {"startSector", t.start_sector}, {"sectors", t.sectors}, {"duration", t.duration}});
  nlohmann::json out = {{"driveId", drive_id}, {"fingerprint", fingerprint}, {"tracks", std::move(tr)}};
  // The "dataTracks" key is present only when the disc has data tracks.
  if (!data_tracks.empty()) {
    nlohmann::json d = nlohmann::json::array();
    for (const auto& t : data_tracks) d.push_back({{"number", t.number}, {"startSector", t.start_sector}});
    out["dataTracks"] = std::move(d);
  }
  return out;
}

std::size_t build_toc(TocBuffer& out, std::uint8_t first, std::uint8_t last, const std::vector<TocEntry>& entries) {
  out.fill(0);
  const std::size_t count = std::min<std::size_t>(entries.size(), 100);
  // Entries are capped at 100 so the table fits the 804-byte buffer. The length field counts the
  // bytes after itself.
  const std::size_t length = 2 + 8 * count;
  out[0] = static_cast<std::uint8_t>(length >> 8);
  out[1] = static_cast<std::uint8_t>(length & 0xFF);
  out[2] = first;
  out[3] = last;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* e = &out[4 + 8 * i];
    const auto& en = entries[i];
    // The adr value goes in the high nibble and the control bits in the low nibble, the nibble
    // that parse_toc reads.
    e[1] = static_cast<std::uint8_t>((en.adr << 4) | (en.control & 0x0F));
    e[2] = en.track;
    // Minutes are clamped to 255 because the field is one byte.
    e[5] = static_cast<std::uint8_t>(std::min<std::uint32_t>(en.address / 4500, 255));
    e[6] = static_cast<std::uint8_t>((en.address / 75) % 60);
    e[7] = static_cast<std::uint8_t>(en.address % 75);
  }
  // 4+8*count is the byte count that parse_toc expects as `returned`.
  return 4 + 8 * count;
}

}  // namespace orbo::cd
