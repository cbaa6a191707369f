// Drives backed by disc images: listing and reading them, ripping to WAV and FLAC, the job's
// faults and cancel, and adoption into the audio library.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "cd/disc_image.h"
#include "cd/disc_image_writer.h"
#include "cd/rip_job.h"
#include "cd/toc.h"
#include "test_support.h"

// environ is passed to posix_spawnp so the flac decoder runs with the test's own environment,
// including PATH.
extern char** environ;

namespace orbo::testing {
namespace {

using cd::ImageTrack;

// Each test gets its own data home, an images folder for cue/bin pairs, and a resources folder
// whose flac/flac link points at the system encoder.
class CdImport : public DataHomeTest {
 protected:
  void SetUp() override {
    DataHomeTest::SetUp();
    images_ = home() / "images";
    resources_ = home() / "resources";
    stdfs::create_directories(resources_ / "flac");
    // The job finds its encoder through ORBO_RESOURCE_DIR. MissingEncoderFailsFlacOnly removes
    // this link to make FLAC rips fail.
    stdfs::create_symlink("/usr/bin/flac", resources_ / "flac" / "flac");
    ::setenv("ORBO_RESOURCE_DIR", resources_.c_str(), 1);
    ::unsetenv("ORBO_CD_IMAGES");
  }
  void TearDown() override {
    // Running rip jobs must end before the environment variables are cleared and the data home is
    // removed.
    ctx.cd_jobs.wait_idle();
    ::unsetenv("ORBO_CD_IMAGES");
    ::unsetenv("ORBO_RESOURCE_DIR");
    DataHomeTest::TearDown();
  }

  // Configures the drives img0, img1, ... on these cue sheets.
  void use_images(const std::vector<stdfs::path>& cues) {
    std::string v;
    // The cue paths are joined with ':'. Their order decides the drive names, so the first path
    // becomes img0.
    for (const auto& c : cues) v += (v.empty() ? "" : ":") + c.string();
    ::setenv("ORBO_CD_IMAGES", v.c_str(), 1);
  }
  stdfs::path image(const std::string& name, const std::vector<std::uint32_t>& sectors, const json& faults = nullptr) {
    auto cue = cd::write_disc_image(images_, name, sectors);
    if (!faults.is_null()) write(images_ / (name + ".faults.json"), faults.dump());
    return cue;
  }
  std::string bin(const std::string& name) { return read(images_ / (name + ".bin")); }

  std::string fingerprint(const std::string& drive) {
    Reply r = call("read_cd_disc", {{"driveId", drive}});
    EXPECT_TRUE(r.ok()) << r.error;
    // When the read fails, the test is already marked failed, and forty '0' characters are
    // returned so callers can still send a fingerprint.
    return r.ok() ? r.value["fingerprint"].get<std::string>() : std::string(40, '0');
  }
  Reply start(const std::string& drive, const std::string& format, std::string fp = "") {
    if (fp.empty()) fp = fingerprint(drive);
    return call("start_cd_import", {{"driveId", drive}, {"fingerprint", fp}, {"format", format}});
  }
  json status(const std::string& id) {
    Reply r = call("cd_import_status", {{"jobId", id}});
    EXPECT_TRUE(r.ok()) << r.error;
    return r.value;
  }
  // Polls until the job leaves "copying" (a fail-safe bound keeps a broken job from hanging the run).
  json finish(const std::string& id) {
    for (int i = 0; i < 20000; ++i) {
      json s = status(id);
      // Any state other than "copying" counts as finished: done, error or cancelled.
      if (s["state"] != "copying") return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << "job did not finish";
    return status(id);
  }
  // Polls until the worker has read `sectors` sectors or more of the disc (it is then blocked).
  void wait_until_copying(const std::string& id) {
    // This polls status until the reported track becomes nonzero, at most 20000 times with 2 ms
    // between polls.
    for (int i = 0; i < 20000 && status(id)["track"] == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  stdfs::path work(const std::string& id) { return data() / "cd-imports" / id; }
  std::string slice(const std::string& all, std::uint64_t first, std::uint64_t sectors) {
    // This turns a sector range into a byte range of the .bin file. For example, first=7 and
    // sectors=33 take 33*kSectorBytes bytes starting at 7*kSectorBytes.
    return all.substr(first * cd::kSectorBytes, sectors * cd::kSectorBytes);
  }

  stdfs::path images_, resources_;
};

TEST_F(CdImport, ListsAndReadsImageDrives) {
  const json before = call("list_cd_drives").value;
  ASSERT_TRUE(before.is_array());
  // The second entry names a cue that does not exist, so img1 is listed but reads as an empty
  // drive.
  use_images({image("a", {7, 33}), images_ / "missing.cue", image("c", {10}, nullptr)});
  const json drives = call("list_cd_drives").value;
  ASSERT_EQ(drives.size(), before.size() + 3);
  // Counts are compared with the earlier listing because the machine's own drives differ from host
  // to host.
  EXPECT_EQ(drives[drives.size() - 3], "img0");  // image drives follow the machine's drives
  EXPECT_EQ(drives.back(), "img2");

  Reply r = call("read_cd_disc", {{"driveId", "img0"}});
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.value["driveId"], "img0");
  EXPECT_EQ(r.value["tracks"], json::parse(R"([{"number":1,"startSector":0,"sectors":7,"duration":"0:00"},
                                               {"number":2,"startSector":7,"sectors":33,"duration":"0:00"}])"));
  EXPECT_EQ(r.value["fingerprint"], cd::sha1_hex("1 2 190 150 157"));
  EXPECT_EQ(call("read_cd_disc", {{"driveId", "img0"}}).value, r.value);

  EXPECT_EQ(call("read_cd_disc", {{"driveId", "img1"}}).error, "drive_empty");
  // Each of these must be refused: wrong case, no index, a leading zero, an index past the
  // configured images, trailing characters, and names from other platforms.
  for (const char* id : {"IMG0", "img", "img00", "img3", "img0\\", "sr", "sr01", "D:", "img0:"})
    EXPECT_EQ(call("read_cd_disc", {{"driveId", id}}).error, "drive_missing") << id;
}

TEST_F(CdImport, ImageLayoutFeaturesReachTheChecks) {
  // A disc holding only a data track reports drive_data, and an audio track with the PRE flag
  // reports drive_disc_feature.
  auto data_only = cd::write_disc_image(images_, "data", std::vector<ImageTrack>{{30, "MODE1/2352", ""}});
  auto emphasis = cd::write_disc_image(images_, "pre", std::vector<ImageTrack>{{20, "AUDIO", ""}, {30, "AUDIO", "PRE"}});
  use_images({data_only, emphasis});
  EXPECT_EQ(call("read_cd_disc", {{"driveId", "img0"}}).error, "drive_data");
  EXPECT_EQ(call("read_cd_disc", {{"driveId", "img1"}}).error, "drive_disc_feature");
}

// An enhanced CD (its data session after the audio) and a mixed-mode CD (data track 1): only the
// audio tracks are listed and copied, byte-exact, and the data sectors are never read.
TEST_F(CdImport, CopiesOnlyTheAudioOfDiscsWithDataTracks) {
  auto enhanced = cd::write_disc_image(images_, "enhanced", std::vector<ImageTrack>{{7, "AUDIO", ""}, {33, "AUDIO", ""}, {50, "MODE1/2352", ""}});
  auto mixed = cd::write_disc_image(images_, "mixed", std::vector<ImageTrack>{{40, "MODE1/2352", ""}, {7, "AUDIO", ""}, {33, "AUDIO", ""}});
  // A read touching the data track fails for good.
  write(images_ / "enhanced.faults.json", json({{"failSectors", {{std::to_string(40 + cd::kSessionGap), -1}}}}).dump());
  // On the mixed disc the data track fills sectors 0 to 39, so its first and last sectors are made
  // to fail.
  write(images_ / "mixed.faults.json", json({{"failSectors", {{"0", -1}, {"39", -1}}}}).dump());
  use_images({enhanced, mixed});

  struct Want {
    const char* drive;
    const char* name;
    std::uint32_t first_number, first_start;
    json data;
  };
  // On the mixed disc the audio starts at track 2, sector 40, after the 40-sector data track. On
  // the enhanced disc it starts at track 1, sector 0.
  for (const Want& w : {Want{"img0", "enhanced", 1, 0, json::parse(R"([{"number":3,"startSector":11440}])")},
                        Want{"img1", "mixed", 2, 40, json::parse(R"([{"number":1,"startSector":0}])")}}) {
    Reply layout = call("read_cd_disc", {{"driveId", w.drive}});
    ASSERT_TRUE(layout.ok()) << w.name << ": " << layout.error;
    EXPECT_EQ(layout.value["dataTracks"], w.data) << w.name;
    EXPECT_EQ(layout.value["tracks"], json::array({{{"number", w.first_number}, {"startSector", w.first_start}, {"sectors", 7}, {"duration", "0:00"}},
                                                   {{"number", w.first_number + 1}, {"startSector", w.first_start + 7}, {"sectors", 33}, {"duration", "0:00"}}}))
        << w.name;

    Reply started = start(w.drive, "wav");
    ASSERT_TRUE(started.ok()) << started.error;
    const json s = finish(started.value);
    EXPECT_EQ(s["state"], "done") << w.name << ": " << s.dump();
    EXPECT_EQ(s["track"], 2);
    EXPECT_EQ(s["tracks"], 2);
    Reply adopted = call("adopt_cd_import", {{"jobId", started.value}, {"cdId", "d1"}});
    ASSERT_TRUE(adopted.ok()) << adopted.error;
    ASSERT_EQ(adopted.value.size(), 2u);
    const std::string all = bin(w.name);
    EXPECT_EQ(adopted.value[0]["track"], 1);
    EXPECT_EQ(adopted.value[1]["name"], "Track 02.wav");
    // substr(44) skips the WAV header, leaving only the sample bytes to compare with the disc
    // image.
    EXPECT_EQ(read(data() / "audio" / adopted.value[0]["file"].get<std::string>()).substr(44), slice(all, w.first_start, 7)) << w.name;
    EXPECT_EQ(read(data() / "audio" / adopted.value[1]["file"].get<std::string>()).substr(44), slice(all, w.first_start + 7, 33)) << w.name;
  }
}

TEST_F(CdImport, RipsWavByteExactAndAdopts) {
  use_images({image("disc", {7, 33, 150, 20})});
  Reply started = start("img0", "wav");
  ASSERT_TRUE(started.ok()) << started.error;
  const std::string id = started.value;
  // The id has the form rip-<pid>-<n>. The start-up clean-up reads the pid in this form to tell a
  // live job from an abandoned one.
  EXPECT_EQ(id.rfind("rip-" + std::to_string(::getpid()) + "-", 0), 0u) << id;
  const json s = finish(id);
  // A finished rip reports every field: the last track number, progress 100 and an empty code.
  EXPECT_EQ(s, json({{"id", id}, {"state", "done"}, {"track", 4}, {"tracks", 4}, {"progress", 100}, {"code", ""}}));

  const std::string all = bin("disc");
  // The starts are running sums of the lengths: 0, 0+7=7, 7+33=40, 40+150=190.
  const std::uint32_t starts[] = {0, 7, 40, 190}, lengths[] = {7, 33, 150, 20};
  for (int t = 0; t < 4; ++t) {
    const std::string file = read(work(id) / ("track-0" + std::to_string(t + 1) + ".wav"));
    // Each track file is a 44-byte header followed by S sample bytes.
    const std::uint64_t S = lengths[t] * cd::kSectorBytes;
    ASSERT_EQ(file.size(), 44 + S);
    const auto h = cd::wav_header(S);
    EXPECT_EQ(file.substr(0, 44), std::string(h.begin(), h.end()));
    EXPECT_EQ(file.substr(44), slice(all, starts[t], lengths[t])) << "track " << t + 1;
  }
  // The header of a 1,000-sector track, byte by byte.
  const auto h = cd::wav_header(1000 * 2352);
  // The expected bytes are fixed literals, so a change in wav_header shows up even though the
  // files above are checked against wav_header itself.
  const unsigned char want[44] = {'R', 'I', 'F', 'F', 0xA4, 0xE3, 0x23, 0x00, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                  16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 0x02, 0, 4, 0, 16, 0,
                                  'd', 'a', 't', 'a', 0x80, 0xE3, 0x23, 0x00};
  EXPECT_EQ(std::string(h.begin(), h.end()), std::string(reinterpret_cast<const char*>(want), 44));

  // A second job cannot start while this one waits to be adopted.
  EXPECT_EQ(start("img0", "wav").error, "drive_busy");

  // Adoption moves the tracks out of the work folder into audio/<cdId>/, naming each one with the
  // job id and track number.
  Reply adopted = call("adopt_cd_import", {{"jobId", id}, {"cdId", "dABC_1"}});
  ASSERT_TRUE(adopted.ok()) << adopted.error;
  ASSERT_EQ(adopted.value.size(), 4u);
  json names = json::array();
  for (int t = 0; t < 4; ++t) {
    const json& e = adopted.value[t];
    const std::string file = "dABC_1/" + id + "-track-0" + std::to_string(t + 1) + ".wav";
    EXPECT_EQ(e, json({{"file", file}, {"name", "Track 0" + std::to_string(t + 1) + ".wav"},
                       {"size", 44 + lengths[t] * cd::kSectorBytes}, {"track", t + 1}}));
    EXPECT_EQ(read(data() / "audio" / file).substr(44), slice(all, starts[t], lengths[t]));
    names.push_back(file);
  }
  // adopted.json lists the library names in track order. The start-up clean-up reads this list
  // when a process dies during adoption.
  EXPECT_EQ(read(work(id) / "adopted.json"), names.dump());
  EXPECT_FALSE(stdfs::exists(work(id) / "track-01.wav"));
  // After adoption the job is "drafted" and cannot be adopted again.
  EXPECT_EQ(status(id)["state"], "drafted");
  EXPECT_EQ(call("adopt_cd_import", {{"jobId", id}, {"cdId", "dABC_1"}}).error, "drive_job");

  // After the adoption a new job may start; the old id is no longer known.
  Reply next = start("img0", "wav");
  ASSERT_TRUE(next.ok()) << next.error;
  // Starting a new job on the drive drops the old drafted job, so its id is no longer known.
  EXPECT_EQ(call("cd_import_status", {{"jobId", id}}).error, "drive_job");
  // This lets the new job finish before the test ends.
  finish(next.value);
}

// Decodes to raw little-endian signed samples with no header, so the output can be compared byte
// for byte with the disc image. An ASSERT here returns only from this helper.
void decode_flac(const stdfs::path& in, const stdfs::path& out) {
  std::vector<std::string> args = {"flac", "-d", "--silent", "--force-raw-format", "--endian=little", "--sign=signed",
                                   "-o", out.string(), in.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp finds flac through PATH, which is not necessarily the resources link.
  ASSERT_EQ(::posix_spawnp(&pid, "flac", nullptr, nullptr, argv.data(), environ), 0);
  int st = 0;
  ::waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

TEST_F(CdImport, RipsFlacThatDecodesToTheDiscAndAdopts) {
  use_images({image("disc", {7, 33, 100})});
  Reply started = start("img0", "flac");
  ASSERT_TRUE(started.ok()) << started.error;
  const std::string id = started.value;
  EXPECT_EQ(finish(id)["state"], "done");
  const std::string all = bin("disc");
  const std::uint32_t starts[] = {0, 7, 40}, lengths[] = {7, 33, 100};
  for (int t = 0; t < 3; ++t) {
    const auto flac = work(id) / ("track-0" + std::to_string(t + 1) + ".flac");
    const auto raw = home() / ("decoded-" + std::to_string(t) + ".raw");
    decode_flac(flac, raw);
    EXPECT_EQ(read(raw), slice(all, starts[t], lengths[t])) << "track " << t + 1;
  }
  Reply adopted = call("adopt_cd_import", {{"jobId", id}, {"cdId", "d1"}});
  ASSERT_TRUE(adopted.ok()) << adopted.error;
  ASSERT_EQ(adopted.value.size(), 3u);
  EXPECT_EQ(adopted.value[0]["name"], "Track 01.flac");
  EXPECT_EQ(adopted.value[2]["name"], "Track 03.flac");
  EXPECT_EQ(adopted.value[2]["track"], 3);
  // The reported size is the size of the adopted file in the library.
  EXPECT_EQ(adopted.value[1]["size"], stdfs::file_size(data() / "audio" / adopted.value[1]["file"].get<std::string>()));
}

TEST_F(CdImport, MissingEncoderFailsFlacOnly) {
  // Without the encoder link a FLAC job fails and leaves no work folder, while WAV rips, which
  // need no encoder, still succeed.
  stdfs::remove(resources_ / "flac" / "flac");
  use_images({image("disc", {7, 9})});
  Reply flac = start("img0", "flac");
  ASSERT_TRUE(flac.ok()) << flac.error;
  const json s = finish(flac.value);
  EXPECT_EQ(s["state"], "error");
  EXPECT_EQ(s["code"], "drive_encoder");
  EXPECT_FALSE(stdfs::exists(work(flac.value)));

  Reply wav = start("img0", "wav");
  ASSERT_TRUE(wav.ok()) << wav.error;
  EXPECT_EQ(finish(wav.value)["state"], "done");
}

TEST_F(CdImport, BadArgumentsCreateNoWorkFolder) {
  use_images({image("disc", {7})});
  const std::string fp = fingerprint("img0");
  // A format other than wav or flac, a 39-character fingerprint, and a 40-character fingerprint
  // with a non-hex character are all refused before any work begins.
  EXPECT_EQ(start("img0", "mp3", fp).error, "drive_disc");
  EXPECT_EQ(start("img0", "wav", fp.substr(1)).error, "drive_disc");
  EXPECT_EQ(start("img0", "wav", fp.substr(1) + "g").error, "drive_disc");
  // Passes if the imports folder is missing or empty.
  EXPECT_FALSE(stdfs::exists(data() / "cd-imports") && !stdfs::is_empty(data() / "cd-imports"));
  // No job with this id was started, so both status and cancel report drive_job.
  EXPECT_EQ(call("cd_import_status", {{"jobId", "rip-1-1"}}).error, "drive_job");
  EXPECT_EQ(call("cancel_cd_import", {{"jobId", "rip-1-1"}}).error, "drive_job");
}

TEST_F(CdImport, CancelInterruptsABlockedRead) {
  // Track 1 covers sectors 0 to 39, so the read blocks at sector 50 inside track 2.
  use_images({image("disc", {40, 40}, {{"blockAtSector", 50}})});
  Reply started = start("img0", "wav");
  ASSERT_TRUE(started.ok()) << started.error;
  const std::string id = started.value;
  // Once the job reports track 2 it is stuck on the blocked read, which is the moment to test
  // cancel.
  for (int i = 0; i < 20000 && status(id)["track"] != 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(status(id)["state"], "copying");
  EXPECT_TRUE(cd::image_tray_locked("img0"));
  EXPECT_EQ(start("img0", "wav").error, "drive_busy");

  // The cancel must end the blocked read. finish would otherwise stop only at its poll limit.
  ASSERT_TRUE(call("cancel_cd_import", {{"jobId", id}}).ok());
  const json s = finish(id);
  EXPECT_EQ(s["state"], "cancelled");
  EXPECT_EQ(s["code"], "drive_cancelled");
  EXPECT_FALSE(stdfs::exists(work(id)));
  EXPECT_FALSE(cd::image_tray_locked("img0"));
  EXPECT_EQ(call("adopt_cd_import", {{"jobId", id}, {"cdId", "d1"}}).error, "drive_job");
}

// Cancelling a finished job deletes its tracks but keeps its counters. A second cancel succeeds
// and changes nothing.
TEST_F(CdImport, CancelAfterDoneThrowsTheTracksAway) {
  use_images({image("disc", {7, 8})});
  const std::string id = start("img0", "wav").value;
  ASSERT_EQ(finish(id)["state"], "done");
  ASSERT_TRUE(call("cancel_cd_import", {{"jobId", id}}).ok());
  EXPECT_EQ(status(id), json({{"id", id}, {"state", "cancelled"}, {"track", 2}, {"tracks", 2}, {"progress", 100}, {"code", ""}}));
  EXPECT_FALSE(stdfs::exists(work(id)));
  EXPECT_EQ(call("adopt_cd_import", {{"jobId", id}, {"cdId", "d1"}}).error, "drive_job");
  EXPECT_TRUE(call("cancel_cd_import", {{"jobId", id}}).ok());  // nothing more happens
  EXPECT_EQ(status(id)["state"], "cancelled");
}

TEST_F(CdImport, DriveFaultsEndTheJobWithTheirCodes) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> sectors;
    json faults;
    const char* code;  // "" for a successful rip
  };
  // From these cases a sector may fail twice and still be read, but a third failure ends the job
  // with drive_read.
  const std::vector<Case> cases = {
      {"disc swapped, counter moves", {40, 40}, {{"swapAfterReads", 2}}, "drive_changed"},
      {"disc swapped, no counter", {40, 40}, {{"swapAfterReads", 2}, {"counter", "absent"}}, "drive_changed"},
      {"disc swapped, media check unavailable", {40, 40}, {{"swapAfterReads", 2}, {"counter", "none"}}, "drive_changed"},
      // With a counter that misses the swap the layout is compared on the 64th check only.
      {"disc swapped, counter stuck", {1100}, {{"swapAfterReads", 2}, {"counter", "stuck"}}, "drive_changed"},
      {"counter moving", {40}, {{"counter", "moving"}}, "drive_changed"},
      {"no counter and no tray lock", {40}, {{"counter", "absent"}, {"trayLockFails", true}}, "drive_access"},
      {"counter but no tray lock", {40}, {{"trayLockFails", true}}, ""},
      {"sector failing twice", {40, 40}, {{"failSectors", {{"45", 2}}}}, ""},
      {"sector failing three times", {40, 40}, {{"failSectors", {{"45", 3}}}}, "drive_read"},
      {"sector failing always", {40, 40}, {{"failSectors", {{"79", -1}}}}, "drive_read"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "disc" + std::to_string(n++);
    // Each case uses a new image name so that bin() reads that case's disc; img0 is pointed at it
    // anew each time.
    use_images({image(name, c.sectors, c.faults)});
    Reply started = start("img0", "wav");
    ASSERT_TRUE(started.ok()) << c.name << ": " << started.error;
    const json s = finish(started.value);
    // A non-empty code means the case must fail with that code and leave no work folder.
    if (*c.code) {
      EXPECT_EQ(s["state"], "error") << c.name;
      EXPECT_EQ(s["code"], c.code) << c.name;
      EXPECT_FALSE(stdfs::exists(work(started.value))) << c.name;
    } else {
      ASSERT_EQ(s["state"], "done") << c.name << " " << s.dump();
      std::string ripped;
      for (std::size_t t = 0; t < c.sectors.size(); ++t)
        ripped += read(work(started.value) / ("track-0" + std::to_string(t + 1) + ".wav")).substr(44);
      EXPECT_EQ(ripped, bin(name)) << c.name;
      // A done job waiting for adoption keeps the drive busy, so it is cancelled to free img0 for
      // the next case.
      ASSERT_TRUE(call("cancel_cd_import", {{"jobId", started.value}}).ok());
    }
    // Every outcome, success or failure, must release the tray lock.
    EXPECT_FALSE(cd::image_tray_locked("img0")) << c.name;
  }
}

TEST_F(CdImport, ADiscChangedBeforeTheStartIsNoticed) {
  auto cue = image("disc", {40, 40});
  use_images({cue});
  const std::string fp = fingerprint("img0");
  // Rewriting "disc" changes the image behind img0. Starting with the old fingerprint is accepted,
  // and the job itself then finds the change.
  image("disc", {40, 41});  // another disc in the same drive
  const std::string id = start("img0", "wav", fp).value;
  const json s = finish(id);
  EXPECT_EQ(s["state"], "error");
  EXPECT_EQ(s["code"], "drive_changed");
}

TEST_F(CdImport, StatusAndCancelAnswerWhileTracksAreAdopted) {
  use_images({image("disc", {7, 8})});
  Reply started = start("img0", "wav");
  ASSERT_TRUE(started.ok()) << started.error;
  const std::string id = started.value;
  ASSERT_EQ(finish(id)["state"], "done");
  // A slow copy: the first track's move waits until the test lets it go on.
  std::promise<void> inside, resume;
  auto resumed = resume.get_future().share();
  bool first = true;
  // The hook blocks only on its first call, so later tracks move without waiting.
  ctx.cd_jobs.set_adoption_step([&] {
    if (!std::exchange(first, false)) return;
    inside.set_value();
    resumed.wait();
  });
  auto adoption = std::async(std::launch::async, [&] { return call("adopt_cd_import", {{"jobId", id}, {"cdId", "d1"}}); });
  inside.get_future().wait();
  auto asked = std::async(std::launch::async, [&] {
    return std::make_pair(call("cd_import_status", {{"jobId", id}}), call("cancel_cd_import", {{"jobId", id}}));
  });
  // resume is set before the ASSERT so the adoption thread can always finish. Otherwise adoption's
  // future would block in its destructor.
  const bool answered = asked.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  resume.set_value();
  ASSERT_TRUE(answered) << "status and cancel waited for the adoption";
  auto [state, cancelled] = asked.get();
  // During the move the job still reports "done". The cancel is accepted, yet the adoption
  // completes and the job ends "drafted".
  EXPECT_EQ(state.value["state"], "done");
  EXPECT_TRUE(cancelled.ok()) << cancelled.error;
  Reply adopted = adoption.get();
  ASSERT_TRUE(adopted.ok()) << adopted.error;
  EXPECT_EQ(adopted.value.size(), 2u);
  EXPECT_EQ(status(id)["state"], "drafted");
  // The hook captures local promises by reference, so it must be cleared before they go out of
  // scope.
  ctx.cd_jobs.set_adoption_step(nullptr);
}

TEST_F(CdImport, AdoptionNeedsEveryTrackAndAnItemId) {
  use_images({image("disc", {7, 8, 9})});
  const std::string id = start("img0", "wav").value;
  ASSERT_EQ(finish(id)["state"], "done");

  // Only the CD id is checked before the job id here. This error text is returned as a message,
  // unlike the drive_* codes.
  EXPECT_EQ(call("adopt_cd_import", {{"jobId", id}, {"cdId", "../x"}}).error, "That is not a CD id.");
  EXPECT_EQ(call("adopt_cd_import", {{"jobId", "rip-1-2"}, {"cdId", "d1"}}).error, "drive_job");

  // With one track missing, adoption fails with drive_write, the job stays "done", and nothing is
  // left in audio/d1.
  stdfs::remove(work(id) / "track-02.wav");
  EXPECT_EQ(call("adopt_cd_import", {{"jobId", id}, {"cdId", "d1"}}).error, "drive_write");
  EXPECT_EQ(status(id)["state"], "done");
  EXPECT_TRUE(stdfs::is_empty(data() / "audio" / "d1"));

  // A broken audio lock refuses the adoption with the job's own code.
  try {
    auto guard = ctx.audio_lock.acquire();
    throw std::runtime_error("fault while holding the lock");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(call("adopt_cd_import", {{"jobId", id}, {"cdId", "d1"}}).error, "drive_busy");
}

TEST_F(CdImport, AFailedCopyRollsTheAdoptionBack) {
  use_images({image("disc", {7, 8, 9})});
  const std::string id = start("img0", "wav").value;
  ASSERT_EQ(finish(id)["state"], "done");
  // The third track's place in the library is taken, so its copy cannot be created.
  write(data() / "audio" / "d1" / (id + "-track-03.wav"), "someone else's");
  EXPECT_EQ(call("adopt_cd_import", {{"jobId", id}, {"cdId", "d1"}}).error, "drive_write");
  const json s = status(id);
  EXPECT_EQ(s["state"], "error");
  EXPECT_FALSE(stdfs::exists(work(id)));
  EXPECT_FALSE(stdfs::exists(data() / "audio" / "d1" / (id + "-track-01.wav")));
  EXPECT_FALSE(stdfs::exists(data() / "audio" / "d1" / (id + "-track-02.wav")));
  EXPECT_EQ(read(data() / "audio" / "d1" / (id + "-track-03.wav")), "someone else's");
}

}  // namespace
}  // namespace orbo::testing
