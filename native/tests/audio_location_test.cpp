// Where the audio library lives, and moving it to a folder the user picks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "audio/audio_folder.h"
#include "audio/dialogs.h"
#include "audio/library_move.h"
#include "audio/verified_copy.h"
#include "test_support.h"

namespace orbo::testing {
namespace {

// Fixture for the audio location commands. pick queues one folder answer for the scripted dialogs.
class AudioLocationTest : public DataHomeTest {
 protected:
  void SetUp() override {
    DataHomeTest::SetUp();
    dialogs = std::make_shared<ScriptedDialogs>();
    ctx.dialogs = dialogs;
  }
  void TearDown() override {
    audio::testing_hooks::set_before_compare(nullptr);
    DataHomeTest::TearDown();
  }
  void pick(const stdfs::path& p) { dialogs->push(json{{"paths", {p.string()}}}.dump()); }
  // The path reported by audio_root_dir, or an empty path after the failure has been recorded.
  stdfs::path root() {
    auto r = call("audio_root_dir");
    EXPECT_TRUE(r.ok()) << r.error;
    return r.ok() ? stdfs::path(r.value.get<std::string>()) : stdfs::path();
  }
  // The tests compare the stored setting file to this exact text, so the setting is written as a
  // JSON object with one "path" key.
  static std::string setting_for(const stdfs::path& p) { return json{{"path", p.string()}}.dump(); }
  // Writes the setting file directly, without any command.
  void set_location(const std::string& content) {
    stdfs::create_directories(data());
    write(data() / "audio-location.json", content);
  }
  // Files and folders below `dir` except staging folders, as relative paths.
  static std::vector<std::string> tree(const stdfs::path& dir) {
    std::vector<std::string> out;
    for (auto& e : stdfs::recursive_directory_iterator(dir)) out.push_back(stdfs::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // A direct child whose name starts ".orbo-audio-" means a staging folder was left behind.
  static bool has_staging(const stdfs::path& dir) {
    for (auto& e : stdfs::directory_iterator(dir))
      if (e.path().filename().string().rfind(".orbo-audio-", 0) == 0) return true;
    return false;
  }
  // The guard is destroyed by the exception, which leaves the lock broken; the assertion confirms
  // that.
  void break_lock() {
    try {
      auto g = ctx.audio_lock.acquire();
      throw std::runtime_error("fault");
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(ctx.audio_lock.broken());
  }

  std::shared_ptr<ScriptedDialogs> dialogs;
};

// The default root is data()/audio, created on first request and canonical. file_scope then admits
// files inside it.
TEST_F(AudioLocationTest, DefaultFolderIsCreatedAndReachable) {
  auto r = root();
  EXPECT_EQ(r, stdfs::canonical(data() / "audio"));
  EXPECT_TRUE(stdfs::is_directory(r));
  write(r / "d1" / "a.flac", "x");
  EXPECT_TRUE(ctx.file_scope.resolve(r / "d1" / "a.flac"));
}

// Text that is not JSON, or an object without a string "path", cannot be read. A readable path
// that is relative, missing or not a folder is unavailable. Both audio_root_dir and
// remove_cd_audio fail, the setting file is kept byte for byte, and a missing folder is not
// created.
TEST_F(AudioLocationTest, BadSettingsAreReportedAndKept) {
  stdfs::create_directories(home() / "exists");
  struct Case {
    std::string content;
    const char* error;
  } cases[] = {
      {R"({"path":"relative/folder"})", "The audio folder is unavailable. Reconnect the drive and try again."},
      {setting_for(home() / "not-there"), "The audio folder is unavailable. Reconnect the drive and try again."},
      {setting_for(home() / "exists" / "file"), "The audio folder is unavailable. Reconnect the drive and try again."},
      {"[]", "The audio folder setting could not be read."},
      {R"({"path":5})", "The audio folder setting could not be read."},
      {R"({"other":"x"})", "The audio folder setting could not be read."},
      {"not json", "The audio folder setting could not be read."},
  };
  write(home() / "exists" / "file", "f");
  for (const auto& c : cases) {
    set_location(c.content);
    EXPECT_EQ(call("audio_root_dir").error, c.error) << c.content;
    EXPECT_EQ(call("remove_cd_audio", {{"cdId", "d1"}}).error, c.error) << c.content;
    EXPECT_EQ(read(data() / "audio-location.json"), c.content);
    EXPECT_FALSE(stdfs::exists(home() / "not-there"));
  }
}

TEST_F(AudioLocationTest, ConfiguredFolderOutsideTheDataFolderIsAllowed) {
  stdfs::create_directories(home() / "drive" / "ORBO Audio" / "d1");
  write(home() / "drive" / "ORBO Audio" / "d1" / "a.flac", "x");
  set_location(setting_for(home() / "drive" / "ORBO Audio"));
  // file_scope admits the configured folder only after audio_root_dir has resolved it, and only
  // the paths inside it.
  EXPECT_FALSE(ctx.file_scope.resolve(home() / "drive" / "ORBO Audio" / "d1" / "a.flac"));
  EXPECT_EQ(root(), home() / "drive" / "ORBO Audio");
  EXPECT_TRUE(ctx.file_scope.resolve(home() / "drive" / "ORBO Audio" / "d1" / "a.flac"));
  EXPECT_FALSE(ctx.file_scope.resolve(home() / "drive" / "other.flac"));
}

// A link in an ancestor of the configured folder is refused, not only a link in the folder itself.
TEST_F(AudioLocationTest, LinkInAnAncestorOfTheConfiguredFolderIsRefused) {
  stdfs::create_directories(home() / "real" / "ORBO Audio");
  stdfs::create_directory_symlink(home() / "real", home() / "drive");
  set_location(setting_for(home() / "drive" / "ORBO Audio"));
  EXPECT_EQ(call("audio_root_dir").error, "Choose a folder without links or junctions.");
  EXPECT_EQ(call("remove_cd_audio", {{"cdId", "d1"}}).error, "Choose a folder without links or junctions.");
}

// The move copies the whole tree into <picked>/ORBO Audio, including empty folders and empty
// files. It then verifies the copy, writes the setting and removes its staging folder, while the
// old copies stay where they were.
TEST_F(AudioLocationTest, MoveCopiesVerifiesAndSwitchesTheSetting) {
  auto old = root();
  write(old / "d1" / "01.flac", std::string(100000, 'a'));
  write(old / "d1" / "sub" / "02.wav", "two");
  write(old / "d2" / "x.mp3", "");
  stdfs::create_directories(old / "empty");
  // An existing but empty ORBO Audio subfolder is accepted as the destination.
  stdfs::create_directories(home() / "drive" / "ORBO Audio");  // an empty one is replaced

  pick(home() / "drive");
  auto r = call("choose_audio_location");
  ASSERT_TRUE(r.ok()) << r.error;
  const auto target = home() / "drive" / "ORBO Audio";
  EXPECT_EQ(r.value, target.string());
  EXPECT_EQ(tree(target), tree(old));
  EXPECT_EQ(read(target / "d1" / "01.flac"), std::string(100000, 'a'));
  EXPECT_EQ(read(data() / "audio-location.json"), setting_for(target));
  EXPECT_FALSE(has_staging(home() / "drive"));
  EXPECT_TRUE(ctx.file_scope.resolve(target / "d1" / "sub" / "02.wav"));
  EXPECT_EQ(root(), target);
  EXPECT_TRUE(stdfs::exists(old / "d1" / "01.flac"));  // the old copies stay

  // Picking the folder that already holds the library copies nothing.
  write(home() / "marker", "");
  pick(home() / "drive");
  // The library already lives there, so the command answers the same path and creates no staging
  // folder.
  EXPECT_EQ(call("choose_audio_location").value, target.string());
  EXPECT_FALSE(has_staging(home() / "drive"));
}

TEST_F(AudioLocationTest, CancelAndNonLocalChoices) {
  // Cancelling succeeds with a null value, and a non-local path is refused. Neither writes the
  // setting.
  dialogs->push(R"({"cancel":true})");
  auto r = call("choose_audio_location");
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.value.is_null());
  dialogs->push(R"({"paths":["sftp://host/music"]})");
  EXPECT_EQ(call("choose_audio_location").error, "Choose a local folder.");
  EXPECT_FALSE(stdfs::exists(data() / "audio-location.json"));
}

TEST_F(AudioLocationTest, RefusedPicksLeaveEverythingAsItWas) {
  auto old = root();
  write(old / "d1" / "a.flac", "a");
  stdfs::create_directories(home() / "full" / "ORBO Audio");
  write(home() / "full" / "ORBO Audio" / "other.txt", "mine");
  stdfs::create_directories(home() / "real");
  stdfs::create_directory_symlink(home() / "real", home() / "linked");
  stdfs::create_directories(home() / "plain");
  stdfs::create_directory_symlink(home() / "real", home() / "plain" / "ORBO Audio");

  struct Case {
    stdfs::path picked;
    const char* error;
  } cases[] = {
      {data(), "Choose a folder outside the current library and app data."},
      {data() / "covers", "Choose a folder outside the current library and app data."},
      {old / "d1", "Choose a folder outside the current library and app data."},
      {home() / "full", "Choose a folder with an empty ORBO Audio subfolder."},
      {home() / "linked", "Choose a folder without links or junctions."},
      {home() / "plain", "Choose a folder without links or junctions."},
      {home() / "missing", "Choose an available folder."},
  };
  stdfs::create_directories(data() / "covers");
  for (const auto& c : cases) {
    pick(c.picked);
    EXPECT_EQ(call("choose_audio_location").error, c.error) << c.picked;
    EXPECT_FALSE(stdfs::exists(data() / "audio-location.json")) << c.picked;
    // Only real folders are searched for staging, because has_staging would otherwise iterate
    // through a link.
    if (stdfs::is_directory(c.picked) && !stdfs::is_symlink(c.picked)) {
      EXPECT_FALSE(has_staging(c.picked)) << c.picked;
    }
  }
  EXPECT_EQ(read(home() / "full" / "ORBO Audio" / "other.txt"), "mine");
  EXPECT_FALSE(stdfs::exists(home() / "real" / "d1"));
  EXPECT_EQ(root(), old);
}

TEST_F(AudioLocationTest, FailedCopiesLeaveNoStagingAndKeepTheSetting) {
  stdfs::create_directories(home() / "drive");
  struct Case {
    const char* what;
    std::function<void(const stdfs::path&)> make;
    const char* error;
  };
  std::vector<Case> cases = {
      {"link inside the library",
       [&](const stdfs::path& lib) {
         write(lib / "d1" / "a.flac", "a");
         stdfs::create_symlink(home() / "drive", lib / "d1" / "b.flac");
       },
       "The audio library contains a link or junction."},
      {"folder 17 levels deep",
       [](const stdfs::path& lib) {
         stdfs::path p = lib;
         for (int i = 1; i <= 17; ++i) p /= "l" + std::to_string(i);
         stdfs::create_directories(p);
       },
       "The audio library has too many nested folders."},
      {"unreadable folder",
       [](const stdfs::path& lib) {
         stdfs::create_directories(lib / "locked");
         write(lib / "locked" / "a.flac", "a");
         ::chmod((lib / "locked").c_str(), 0);
       },
       "Could not read the audio library."},
  };
  int i = 0;
  for (const auto& c : cases) {
    // Each case gets a library of its own, configured outside the data folder.
    auto lib = home() / ("lib" + std::to_string(i++)) / "ORBO Audio";
    stdfs::create_directories(lib);
    set_location(setting_for(lib));
    c.make(lib);
    // Root bypasses file permissions, so the unreadable-folder case cannot fail and is skipped.
    if (std::string(c.error) == "Could not read the audio library." && ::geteuid() == 0) continue;  // root reads anything
    pick(home() / "drive");
    EXPECT_EQ(call("choose_audio_location").error, c.error) << c.what;
    EXPECT_FALSE(has_staging(home() / "drive")) << c.what;
    EXPECT_FALSE(stdfs::exists(home() / "drive" / "ORBO Audio")) << c.what;
    EXPECT_EQ(read(data() / "audio-location.json"), setting_for(lib)) << c.what;
    ::chmod((lib / "locked").c_str(), 0755);
  }
}

// Sixteen levels below the library root are copied, while a folder 17 levels deep is refused
// above.
TEST_F(AudioLocationTest, SixteenLevelsAreCopied) {
  auto lib = root();
  stdfs::path p = lib;
  for (int i = 1; i <= 16; ++i) p /= "l" + std::to_string(i);
  write(p / "deep.flac", "deep");
  // The answer is queued before "drive" exists; it is only read when the command runs.
  pick(home() / "drive");
  stdfs::create_directories(home() / "drive");
  auto r = call("choose_audio_location");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(read(home() / "drive" / "ORBO Audio" / stdfs::relative(p, lib) / "deep.flac"), "deep");
}

TEST_F(AudioLocationTest, FileChangedBeforeComparisonFailsTheMove) {
  auto lib = root();
  write(lib / "d1" / "a.flac", std::string(5000, 'a'));
  stdfs::create_directories(home() / "drive");
  // The source grows after the copy and before the comparison. The move then fails without
  // staging, without a destination and without writing the setting.
  audio::testing_hooks::set_before_compare([](const stdfs::path& src, const stdfs::path&) {
    std::ofstream(src, std::ios::app | std::ios::binary) << "late";
  });
  pick(home() / "drive");
  EXPECT_EQ(call("choose_audio_location").error, "Could not verify the audio copy.");
  EXPECT_FALSE(has_staging(home() / "drive"));
  EXPECT_FALSE(stdfs::exists(home() / "drive" / "ORBO Audio"));
  EXPECT_FALSE(stdfs::exists(data() / "audio-location.json"));
}

// Something put into "ORBO Audio" while the copy runs is never replaced.
TEST_F(AudioLocationTest, DestinationFilledDuringTheCopy) {
  auto lib = root();
  write(lib / "d1" / "a.flac", "a");
  stdfs::create_directories(home() / "drive" / "ORBO Audio");
  // The hook fills the empty destination before the comparison, so the move has to refuse to
  // rename its staging folder over it.
  audio::testing_hooks::set_before_compare([&](const stdfs::path&, const stdfs::path&) {
    write(home() / "drive" / "ORBO Audio" / "theirs.txt", "theirs");
  });
  pick(home() / "drive");
  EXPECT_EQ(call("choose_audio_location").error, "The destination folder is no longer empty.");
  EXPECT_EQ(read(home() / "drive" / "ORBO Audio" / "theirs.txt"), "theirs");
  EXPECT_FALSE(has_staging(home() / "drive"));
  EXPECT_FALSE(stdfs::exists(data() / "audio-location.json"));
}

// A broken lock makes the move busy before anything is created at the destination.
TEST_F(AudioLocationTest, BrokenLockMakesTheMoveBusy) {
  stdfs::create_directories(home() / "drive");
  break_lock();
  pick(home() / "drive");
  EXPECT_EQ(call("choose_audio_location").error, "Audio storage is busy.");
  EXPECT_FALSE(stdfs::exists(home() / "drive" / "ORBO Audio"));
}

// 500,000 entries are copied; one more is refused before anything is renamed into place.
TEST_F(AudioLocationTest, EntryLimitOfTheLibrary) {
  auto lib = root();
  // 1,000 folders of 499 empty files: 500,000 entries.
  for (int d = 0; d < 1000; ++d) {
    // 1,000 folders of 499 files: 1,000 + 499,000 = 500,000 entries, exactly at the limit.
    auto dir = lib / ("d" + std::to_string(d));
    stdfs::create_directory(dir);
    for (int f = 0; f < 499; ++f) {
      int fd = ::open((dir / (std::to_string(f) + ".flac")).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      ASSERT_GE(fd, 0);
      ::close(fd);
    }
  }
  stdfs::create_directories(home() / "drive");
  pick(home() / "drive");
  auto r = call("choose_audio_location");
  ASSERT_TRUE(r.ok()) << r.error;

  auto moved = home() / "drive" / "ORBO Audio";
  // One more file makes 500,001 entries. The move is refused, no staging remains, and the setting
  // still points at the moved library.
  write(moved / "d0" / "one-more.flac", "");
  stdfs::create_directories(home() / "drive2");
  pick(home() / "drive2");
  EXPECT_EQ(call("choose_audio_location").error, "The audio library has too many files.");
  EXPECT_FALSE(has_staging(home() / "drive2"));
  EXPECT_EQ(read(data() / "audio-location.json"), setting_for(moved));
}

}  // namespace
}  // namespace orbo::testing
