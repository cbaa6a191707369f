// Table-of-contents checks, durations and the fingerprint, on 804-byte fixtures.
#include <gtest/gtest.h>

#include <functional>

#include "cd/toc.h"

namespace orbo::cd {
namespace {

// A table of audio tracks at the given block addresses with the lead-out last.
struct Fixture {
  // The table bytes as a drive would hand them over, zeroed first so that bytes past the filled
  // part are zero.
  TocBuffer toc{};
  // The byte count the read reported; parse_toc takes it apart from the length the table states in
  // its own header.
  std::size_t returned = 0;
};

// Each start is counted from the first audio sector, and 150 is added to give the address the
// entry holds: a start of 20000 becomes 20150. Tracks are numbered 1, 2 and so on, in order.
Fixture audio_toc(const std::vector<std::uint32_t>& starts, std::uint32_t lead_out) {
  Fixture f;
  std::vector<TocEntry> entries;
  for (std::size_t i = 0; i < starts.size(); ++i)
    entries.push_back({static_cast<std::uint8_t>(i + 1), 0, 1, starts[i] + 150});
  entries.push_back({kLeadOutTrack, 0, 1, lead_out + 150});
  // The first track is 1 and the last is the number of starts; build_toc returns how many bytes it
  // filled.
  f.returned = build_toc(f.toc, 1, static_cast<std::uint8_t>(starts.size()), entries);
  return f;
}

// The header takes 4 bytes and each descriptor 8, so with two tracks entry(f, 2) is the lead-out.
// The cases change byte 1 (flags: 4 marks data, 1 pre-emphasis, 8 four-channel), byte 2 (the track
// number) and bytes 5 to 7 (minutes, seconds, frames).
std::uint8_t* entry(Fixture& f, std::size_t i) { return &f.toc[4 + 8 * i]; }

TEST(CdToc, ChecksRunInOrderAndGiveTheirCodes) {
  struct Case {
    const char* name;
    std::function<Fixture()> make;
    const char* code;  // nullptr: the layout is read
  };
  // Worked numbers: 0:01:74 is 75 + 74 = 149 frames, one short of 150. A data track at 31400 minus
  // the 11,400-sector session gap leaves track 2 ending at 20000, where it starts, so nothing
  // fits. A lead-out of 450,000 is the highest allowed.
  const std::vector<Case> cases = {
      {"two tracks", [] { return audio_toc({0, 20000}, 40000); }, nullptr},
      {"first track 2", [] { auto f = audio_toc({0, 20000}, 40000); f.toc[2] = 2; return f; }, "drive_disc"},
      {"zero tracks", [] { auto f = audio_toc({0}, 40000); f.toc[3] = 0; return f; }, "drive_disc"},
      {"100 tracks", [] { auto f = audio_toc({0}, 40000); f.toc[3] = 100; return f; }, "drive_disc"},
      {"fewer than 12 bytes", [] { auto f = audio_toc({0}, 40000); f.returned = 11; return f; }, "drive_disc"},
      {"stated length beyond the bytes returned", [] { auto f = audio_toc({0, 20000}, 40000); f.returned -= 1; return f; }, "drive_disc"},
      {"stated length too short for the tracks", [] { auto f = audio_toc({0, 20000}, 40000); f.toc[1] -= 8; return f; }, "drive_disc"},
      {"enhanced CD: data track last", [] { auto f = audio_toc({0, 20000, 40000}, 60000); entry(f, 2)[1] |= 4; return f; }, nullptr},
      {"mixed mode: data track first", [] { auto f = audio_toc({0, 20000}, 40000); entry(f, 0)[1] |= 4; return f; }, nullptr},
      {"data tracks only", [] { auto f = audio_toc({0, 20000}, 40000); entry(f, 0)[1] |= 4; entry(f, 1)[1] |= 4; return f; }, "drive_data"},
      {"data track with bit 0 (incremental)", [] { auto f = audio_toc({0, 20000}, 40000); entry(f, 1)[1] |= 5; return f; }, nullptr},
      {"no room for the session gap", [] { auto f = audio_toc({0, 20000, 31400}, 60000); entry(f, 2)[1] |= 4; return f; }, "drive_disc"},
      {"track numbers not running", [] { auto f = audio_toc({0, 20000}, 40000); entry(f, 1)[2] = 3; return f; }, "drive_data"},
      {"pre-emphasis", [] { auto f = audio_toc({0, 20000}, 40000); entry(f, 1)[1] |= 1; return f; }, "drive_disc_feature"},
      {"four-channel", [] { auto f = audio_toc({0, 20000}, 40000); entry(f, 0)[1] |= 8; return f; }, "drive_disc_feature"},
      {"copy permitted bit only", [] { auto f = audio_toc({0, 20000}, 40000); entry(f, 0)[1] |= 2; return f; }, nullptr},
      {"lead-out not 170", [] { auto f = audio_toc({0, 20000}, 40000); entry(f, 2)[2] = 0xA0; return f; }, "drive_disc"},
      {"lead-out with the data bit", [] { auto f = audio_toc({0, 20000}, 40000); entry(f, 2)[1] |= 4; return f; }, nullptr},
      {"seconds 60", [] { auto f = audio_toc({0, 20000}, 40000); entry(f, 1)[6] = 60; return f; }, "drive_disc"},
      {"frames 75", [] { auto f = audio_toc({0, 20000}, 40000); entry(f, 1)[7] = 75; return f; }, "drive_disc"},
      {"address before 150", [] { auto f = audio_toc({0, 20000}, 40000); entry(f, 0)[5] = 0, entry(f, 0)[6] = 1, entry(f, 0)[7] = 74; return f; }, "drive_disc"},
      {"lead-out at 450,000", [] { return audio_toc({0}, 450000); }, nullptr},
      {"lead-out at 450,001", [] { return audio_toc({0}, 450001); }, "drive_disc"},
      {"starts not increasing", [] { return audio_toc({0, 20000, 20000}, 40000); }, "drive_disc"},
      {"last start at the lead-out", [] { return audio_toc({0, 40000}, 40000); }, "drive_disc"},
      // A table that is malformed further on reports the earlier check.
      {"track numbers not running before a bad lead-out", [] { auto f = audio_toc({0, 20000}, 40000); entry(f, 1)[2] = 3; entry(f, 2)[2] = 1; return f; }, "drive_data"},
      {"data track before a bad lead-out", [] { auto f = audio_toc({0, 20000}, 40000); entry(f, 0)[1] |= 4; entry(f, 2)[2] = 1; return f; }, "drive_disc"},
  };
  // Each case is parsed with the byte count it sets, so a case can make the count disagree with
  // the header.
  for (const auto& c : cases) {
    Fixture f = c.make();
    auto layout = parse_toc(f.toc, f.returned, "img0");
    if (c.code) {
      ASSERT_FALSE(layout.ok()) << c.name;
      EXPECT_EQ(layout.error(), c.code) << c.name;
    } else {
      // On an unexpected failure the message carries the error code as well as the case name.
      EXPECT_TRUE(layout.ok()) << c.name << ": " << (layout.ok() ? "" : layout.error());
    }
  }
}

TEST(CdToc, LayoutAndFingerprint) {
  auto f = audio_toc({0, 20000}, 40000);
  // 4 header bytes plus three 8-byte descriptors, two tracks and the lead-out, make 28.
  EXPECT_EQ(f.returned, 28u);
  auto layout = parse_toc(f.toc, 804, "sr0");  // a drive may report more bytes than it filled
  ASSERT_TRUE(layout.ok());
  // The text is the first track, the last track, the lead-out address, then each track's start,
  // every address with 150 added.
  EXPECT_EQ(toc_text(layout->tracks, layout->lead_out), "1 2 40150 150 20150");
  EXPECT_EQ(layout->fingerprint, sha1_hex("1 2 40150 150 20150"));
  EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // startSector drops the 150 again, and sectors is the gap to the next start: 20000 sectors is
  // 266.67 seconds, rounded to 267, or 4:27.
  EXPECT_EQ(layout->to_json(), nlohmann::json::parse(R"({"driveId":"sr0","fingerprint":")" + layout->fingerprint +
                                                     R"(","tracks":[{"number":1,"startSector":0,"sectors":20000,"duration":"4:27"},)"
                                                     R"({"number":2,"startSector":20000,"sectors":20000,"duration":"4:27"}]})"));

  // The same table gives the same fingerprint; moving any start or the lead-out changes it.
  EXPECT_EQ(parse_toc(audio_toc({0, 20000}, 40000).toc, 28, "x")->fingerprint, layout->fingerprint);
  // Each change here moves one address by one sector, and each is enough to change the
  // fingerprint.
  EXPECT_NE(parse_toc(audio_toc({0, 20001}, 40000).toc, 28, "x")->fingerprint, layout->fingerprint);
  EXPECT_NE(parse_toc(audio_toc({0, 20000}, 40001).toc, 28, "x")->fingerprint, layout->fingerprint);
  EXPECT_NE(parse_toc(audio_toc({1, 20000}, 40000).toc, 28, "x")->fingerprint, layout->fingerprint);
}

// A data track stays in the fingerprint but goes to dataTracks instead of the audio list, and
// audio never runs into it.
TEST(CdToc, DataTracksAreListedApartAndNeverReadAsAudio) {
  // Enhanced CD: audio 1 and 2, the data session's track 3 at 40000; the audio ends 11,400 sectors before it.
  auto enhanced = audio_toc({0, 20000, 40000}, 60000);
  entry(enhanced, 2)[1] |= 4;
  auto e = parse_toc(enhanced.toc, enhanced.returned, "img0");
  ASSERT_TRUE(e.ok()) << e.error();
  // The fingerprint still counts track 3 and the lead-out. Track 2 ends 11,400 sectors before
  // track 3: 40000 - 11400 - 20000 = 8600 sectors, 114.67 seconds, shown as 1:55.
  EXPECT_EQ(e->to_json(), nlohmann::json::parse(R"({"driveId":"img0","fingerprint":")" + sha1_hex("1 3 60150 150 20150 40150") +
                                                R"(","tracks":[{"number":1,"startSector":0,"sectors":20000,"duration":"4:27"},)"
                                                R"({"number":2,"startSector":20000,"sectors":8600,"duration":"1:55"}],)"
                                                R"("dataTracks":[{"number":3,"startSector":40000}]})"));

  // Mixed mode: data track 1, audio from track 2 on, to the lead-out.
  auto mixed = audio_toc({0, 20000, 30000}, 40000);
  // With track 1 marked as data, the audio is tracks 2 and 3: 30000 - 20000 and 40000 - 30000,
  // each 10000 sectors.
  entry(mixed, 0)[1] |= 4;
  auto m = parse_toc(mixed.toc, mixed.returned, "img0");
  ASSERT_TRUE(m.ok()) << m.error();
  ASSERT_EQ(m->tracks.size(), 2u);
  EXPECT_EQ(m->tracks[0].number, 2u);
  EXPECT_EQ(m->tracks[0].sectors, 10000u);
  EXPECT_EQ(m->tracks[1].sectors, 10000u);
  ASSERT_EQ(m->data_tracks.size(), 1u);
  EXPECT_EQ(m->data_tracks[0].start_sector, 0u);
}

// A second is 75 frames, so half a second is 37.5: 37 frames round down and 38 round up.
TEST(CdToc, DurationsRoundToTheNearestSecond) {
  EXPECT_EQ(duration_text(13316), "2:58");  // 2:57 and 41 frames
  EXPECT_EQ(duration_text(13312), "2:57");  // 2:57 and 37 frames
  EXPECT_EQ(duration_text(0), "0:00");
  EXPECT_EQ(duration_text(38), "0:01");
  EXPECT_EQ(duration_text(4500 * 61 + 75 * 9), "61:09");  // minutes are not wrapped into hours
}

}  // namespace
}  // namespace orbo::cd
