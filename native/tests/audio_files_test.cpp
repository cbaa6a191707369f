// The audio files of the items: library names, adding from files and folders, presence, removal.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "audio/audio_add.h"
#include "audio/dialogs.h"
#include "audio/library_paths.h"
#include "test_support.h"

namespace orbo::testing {
namespace {

// Fixture for the audio commands. ScriptedDialogs answers each picker with the next pushed answer,
// and lib is the library root as the audio_root_dir command reports it.
class AudioFilesTest : public DataHomeTest {
 protected:
  void SetUp() override {
    DataHomeTest::SetUp();
    dialogs = std::make_shared<ScriptedDialogs>();
    ctx.dialogs = dialogs;
    // Taken from the command so the tests write into the same folder the commands read.
    lib = stdfs::path(call("audio_root_dir").value.get<std::string>());
  }
  // Queues one dialog answer that lists the given paths as the picked files.
  void pick(const std::vector<stdfs::path>& paths) {
    json j = json::array();
    for (const auto& p : paths) j.push_back(p.string());
    dialogs->push(json{{"paths", j}}.dump());
  }
  // Sorted file names so comparisons do not depend on directory order; a missing folder gives an
  // empty list.
  static std::vector<std::string> names(const stdfs::path& dir) {
    std::vector<std::string> out;
    if (!stdfs::exists(dir)) return out;
    for (auto& e : stdfs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Creates an empty file. O_EXCL fails if the file already exists, so a name reused by mistake
  // fails the test.
  static void touch(const stdfs::path& p) {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << p;
    ::close(fd);
  }
  // Takes the audio lock and throws while the guard is held. The commands below then answer "Audio
  // storage is busy.", as the same helper in the location tests asserts through broken().
  void break_lock() {
    try {
      auto g = ctx.audio_lock.acquire();
      throw std::runtime_error("fault");
    } catch (const std::runtime_error&) {
    }
  }

  std::shared_ptr<ScriptedDialogs> dialogs;
  stdfs::path lib;
};

// Invalid UTF-8 gives "audio". Reserved and control characters (tab, DEL, U+0085) become "_".
// Leading and trailing spaces, ideographic spaces and dots are trimmed, and a name left empty
// becomes "audio". For example, "  Track 1.flac...  " loses its trailing dots and spaces and
// becomes "Track 1.flac".
TEST(AudioNames, LibraryNamesAreSanitised) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Song.flac", "Song.flac"},
      {".flac", ".flac"},
      {"a?b.MP3", "a_b.MP3"},
      {"  . .  . ", "audio"},
      {"", "audio"},
      {"\xff\xfe.flac", "audio"},
      {"<>:\"|?*\\x.wav", "________x.wav"},
      {"tab\there\x7f.ogg", "tab_here_.ogg"},
      {"c1\xc2\x85" "x.ogg", "c1_x.ogg"},  // U+0085 is a control character
      {"  Track 1.flac...  ", "Track 1.flac"},
      {"\xe3\x80\x80名前.opus\xe3\x80\x80", "名前.opus"},  // ideographic spaces are trimmed
  };
  for (const auto& c : cases) EXPECT_EQ(audio::library_name(c.in), c.out) << c.in;

  // A leading dot alone is not an extension, so ".flac" is all stem; otherwise the last dot
  // splits, so "a.b.flac" gives "a.b" and ".flac".
  std::string stem, ext;
  audio::split_name(".flac", stem, ext);
  EXPECT_EQ(stem + "|" + ext, ".flac|");
  audio::split_name("a.b.flac", stem, ext);
  EXPECT_EQ(stem + "|" + ext, "a.b|.flac");
}

// Accepted ids are 1 to 64 of ASCII letters, digits, "-" and "_"; dots, separators, spaces, a
// drive colon and non-ASCII text are refused.
TEST(AudioNames, ItemIdsAndSupportedTypes) {
  EXPECT_TRUE(audio::valid_item_id("dlx3k2-ab_C9"));
  EXPECT_TRUE(audio::valid_item_id(std::string(64, 'a')));
  for (std::string bad : std::vector<std::string>{"", std::string(65, 'a'), "a/b", "..", "a b", "d\xc3\xa9", "a.b", "a\\b", "C:"})
    EXPECT_FALSE(audio::valid_item_id(bad)) << bad;
  for (const char* ok : {"a.mp3", "a.FLAC", "x.Wav", "b.m4a", "c.aac", "d.ogg", "e.oga", "f.OPUS", ".flac"})
    EXPECT_TRUE(audio::supported_audio_name(ok)) << ok;
  // Only the last extension counts ("a.flac.bak" is refused), and "a." has an empty one.
  for (const char* no : {"a.txt", "flac", "a.flac.bak", "a.mp4", "a."}) EXPECT_FALSE(audio::supported_audio_name(no)) << no;
}

// Files are copied in the order the dialog lists them. A name already taken in the item folder
// gets " (2)", " (3)", and so on before the extension.
TEST_F(AudioFilesTest, AddCopiesUnderFreeNamesInDialogOrder) {
  write(home() / "cd1" / "Song.flac", "one");
  write(home() / "cd2" / "Song.flac", "second");
  write(home() / "a?b.MP3", "q");
  pick({home() / "cd1" / "Song.flac", home() / "cd2" / "Song.flac", home() / "a?b.MP3"});
  auto r = call("add_audio", {{"cdId", "d1"}});
  ASSERT_TRUE(r.ok()) << r.error;
  // Each entry gives the library path relative to the root, the original picked name (still
  // "a?b.MP3") and the byte size.
  EXPECT_EQ(r.value, json::parse(R"([{"file":"d1/Song.flac","name":"Song.flac","size":3},
    {"file":"d1/Song (2).flac","name":"Song.flac","size":6},{"file":"d1/a_b.MP3","name":"a?b.MP3","size":1}])"));
  EXPECT_EQ(read(lib / "d1" / "Song (2).flac"), "second");

  // A later add finds the next free name.
  pick({home() / "cd1" / "Song.flac"});
  // Song.flac and Song (2).flac already exist, so the next free name is Song (3).flac.
  EXPECT_EQ(call("add_audio", {{"cdId", "d1"}}).value[0]["file"], "d1/Song (3).flac");
  // audio_present answers each path in order, with false for a missing file rather than an error.
  EXPECT_EQ(call("audio_present", {{"files", {"d1/Song.flac", "d1/Song (3).flac", "d1/gone.flac"}}}).value,
            json::parse("[true,true,false]"));
}

// One unsupported file fails the whole add, and the two files copied before it are deleted.
// old.flac, which was already there, is untouched.
TEST_F(AudioFilesTest, FailedAddDeletesWhatItCopied) {
  write(home() / "1.flac", "1");
  write(home() / "2.wav", "2");
  write(home() / "3.txt", "text");
  write(lib / "d1" / "old.flac", "old");
  pick({home() / "1.flac", home() / "2.wav", home() / "3.txt"});
  EXPECT_EQ(call("add_audio", {{"cdId", "d1"}}).error, "Choose supported regular audio files.");
  EXPECT_EQ(names(lib / "d1"), std::vector<std::string>{"old.flac"});

  // A source that disappeared, a folder and a link are refused the same way or with the reason.
  stdfs::create_directories(home() / "dir.flac");
  // The link points to a valid audio file yet is still refused.
  stdfs::create_symlink(home() / "1.flac", home() / "link.flac");
  pick({home() / "1.flac", home() / "dir.flac"});
  EXPECT_EQ(call("add_audio", {{"cdId", "d1"}}).error, "Choose supported regular audio files.");
  pick({home() / "1.flac", home() / "link.flac"});
  EXPECT_EQ(call("add_audio", {{"cdId", "d1"}}).error, "Choose supported regular audio files.");
  pick({home() / "1.flac", home() / "missing.flac"});
  // rfind(..., 0) == 0 is a prefix check: the error names the missing path followed by a reason.
  EXPECT_EQ(call("add_audio", {{"cdId", "d1"}}).error.rfind("Could not read " + (home() / "missing.flac").string() + ": ", 0), 0u);
  EXPECT_EQ(names(lib / "d1"), std::vector<std::string>{"old.flac"});
}

TEST_F(AudioFilesTest, AddRefusalsBeforeCopying) {
  // The 5,001 paths do not even exist: the count is refused before any file is opened, and no item
  // folder is created.
  std::vector<stdfs::path> many;
  for (int i = 0; i < 5001; ++i) many.push_back(home() / ("n" + std::to_string(i) + ".flac"));
  pick(many);
  EXPECT_EQ(call("add_audio", {{"cdId", "d1"}}).error, "Choose at most 5,000 audio files at a time.");
  EXPECT_FALSE(stdfs::exists(lib / "d1"));

  EXPECT_EQ(call("add_audio", {{"cdId", "../x"}}).error, "That is not a CD id.");
  // used() counts the answers consumed so far. It is still 1 from the pick above, so the bad id
  // was refused before the dialog was asked.
  EXPECT_EQ(dialogs->used(), 1u);  // a bad id shows no dialog

  // Cancelling is not an error: the result is an empty array.
  dialogs->push(R"({"cancel":true})");
  EXPECT_EQ(call("add_audio", {{"cdId", "d1"}}).value, json::array());
  EXPECT_EQ(call("add_audio_folder", {{"cdId", "d1"}}).value, json::array());  // no answer left: cancelled

  // A non-local URI is refused with a reason after the prefix.
  dialogs->push(R"({"paths":["smb://nas/a.flac"]})");
  EXPECT_EQ(call("add_audio", {{"cdId", "d1"}}).error.rfind("Could not read that file: ", 0), 0u);

  // With the lock broken, adding and both removals are busy. audio_present still answers, and
  // false here only means 1.flac was never copied.
  break_lock();
  write(home() / "1.flac", "1");
  pick({home() / "1.flac"});
  EXPECT_EQ(call("add_audio", {{"cdId", "d1"}}).error, "Audio storage is busy.");
  EXPECT_EQ(call("remove_audio", {{"files", {"d1/1.flac"}}}).error, "Audio storage is busy.");
  EXPECT_EQ(call("remove_cd_audio", {{"cdId", "d1"}}).error, "Audio storage is busy.");
  EXPECT_EQ(call("audio_present", {{"files", {"d1/1.flac"}}}).value, json::parse("[false]"));  // takes no lock
}

// 5,000 files are allowed in one add.
TEST_F(AudioFilesTest, FiveThousandFilesAreCopied) {
  // Exactly 5,000 files are accepted. touch keeps them empty so the test stays fast.
  std::vector<stdfs::path> files;
  stdfs::create_directories(home() / "src");
  for (int i = 0; i < 5000; ++i) {
    files.push_back(home() / "src" / (std::to_string(i) + ".wav"));
    touch(files.back());
  }
  pick(files);
  auto r = call("add_audio", {{"cdId", "d1"}});
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.value.size(), 5000u);
}

// The walk skips the unsupported cover.jpg, both links and the empty folder. The "name" shown is
// the path relative to the picked folder, and the order matches byte order ("Z.ogg" before
// "b.flac"). Copies go flat into the item folder, so CD2/01.flac collides with CD1/01.flac and
// becomes "01 (2).flac".
TEST_F(AudioFilesTest, FolderImportWalksSortsAndSkips) {
  auto src = home() / "usb";
  write(src / "b.flac", "b");
  write(src / "CD1" / "01.flac", "1");
  write(src / "CD1" / "02.MP3", "2");
  write(src / "CD2" / "01.flac", "3");
  write(src / "Z.ogg", "z");
  write(src / "cover.jpg", "jpg");
  write(home() / "elsewhere" / "x.flac", "x");
  stdfs::create_directory_symlink(home() / "elsewhere", src / "linked");
  stdfs::create_symlink(home() / "elsewhere" / "x.flac", src / "link.flac");
  stdfs::create_directories(src / "empty");
  dialogs->push(json{{"paths", {src.string()}}}.dump());
  auto r = call("add_audio_folder", {{"cdId", "d1"}});
  ASSERT_TRUE(r.ok()) << r.error;
  std::vector<std::string> shown, files;
  for (auto& e : r.value) shown.push_back(e["name"]), files.push_back(e["file"]);
  EXPECT_EQ(shown, (std::vector<std::string>{"CD1/01.flac", "CD1/02.MP3", "CD2/01.flac", "Z.ogg", "b.flac"}));
  EXPECT_EQ(files, (std::vector<std::string>{"d1/01.flac", "d1/02.MP3", "d1/01 (2).flac", "d1/Z.ogg", "d1/b.flac"}));
  EXPECT_EQ(read(lib / "d1" / "01 (2).flac"), "3");
}

TEST_F(AudioFilesTest, FolderImportRefusals) {
  auto deep = home() / "deep";
  stdfs::path p = deep;
  for (int i = 1; i <= 17; ++i) p /= "l" + std::to_string(i);
  write(p / "a.flac", "a");
  stdfs::create_directories(home() / "real");
  stdfs::create_directory_symlink(home() / "real", home() / "linked");
  write(home() / "afile.flac", "f");
  write(lib / "d9" / "a.flac", "a");

  struct Case {
    stdfs::path picked;
    std::string error;
  } cases[] = {
      {deep, "Choose a folder with fewer nested folders."},
      {home() / "linked", "Choose a regular audio folder."},
      {home() / "afile.flac", "Choose a regular audio folder."},
      {lib / "d9", "Choose an original audio folder outside the ORBO library."},
      {lib, "Choose an original audio folder outside the ORBO library."},
  };
  // Each case is refused with its own message: too deep, a link, a file, and the library or an
  // item folder inside it.
  for (const auto& c : cases) {
    dialogs->push(json{{"paths", {c.picked.string()}}}.dump());
    EXPECT_EQ(call("add_audio_folder", {{"cdId", "d1"}}).error, c.error) << c.picked;
  }
  // Sixteen levels are read.
  dialogs->push(json{{"paths", {(deep / "l1").string()}}}.dump());
  auto r = call("add_audio_folder", {{"cdId", "d1"}});
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.value.size(), 1u);
}

TEST_F(AudioFilesTest, FolderImportEntryAndFileLimits) {
  auto big = home() / "big";
  stdfs::create_directories(big / "sub");
  for (int i = 0; i < 49999; ++i) touch(big / "sub" / (std::to_string(i) + ".txt"));
  // Entries count folders as well as files: 49,999 files plus "sub" makes exactly 50,000, which is
  // accepted. Nothing there is audio, so the result is an empty array.
  dialogs->push(json{{"paths", {big.string()}}}.dump());  // 50,000 entries with "sub" itself
  EXPECT_EQ(call("add_audio_folder", {{"cdId", "d1"}}).value, json::array());
  touch(big / "one-more.txt");
  dialogs->push(json{{"paths", {big.string()}}}.dump());
  EXPECT_EQ(call("add_audio_folder", {{"cdId", "d1"}}).error, "Choose a smaller folder (at most 50,000 entries).");

  auto many = home() / "many";
  stdfs::create_directories(many);
  // The 5,001 audio files are counted before copying, so the refusal leaves the item folder empty.
  for (int i = 0; i < 5001; ++i) touch(many / (std::to_string(i) + ".flac"));
  dialogs->push(json{{"paths", {many.string()}}}.dump());
  EXPECT_EQ(call("add_audio_folder", {{"cdId", "d1"}}).error, "Choose at most 5,000 audio files at a time.");
  EXPECT_TRUE(names(lib / "d1").empty());
}

TEST_F(AudioFilesTest, PresenceRefusesPathsOutsideTheLibrary) {
  write(lib / "d1" / "a.flac", "a");
  write(data() / "collection.json", "{}");
  write(home() / "outside.flac", "o");
  stdfs::create_symlink(home() / "outside.flac", lib / "d1" / "link.flac");
  // Only "d1/a.flac" and its backslash form name a regular file inside the library. Parent steps,
  // absolute and drive paths, a stream suffix, the empty string, "./", a link, a folder, a
  // non-string and a missing file each give false rather than an error.
  const json files = {"d1/a.flac", "d1\\a.flac", "d1/../d1/a.flac", "../collection.json", "/d1/a.flac", "C:/d1/a.flac",
                      "d1/a.flac:stream", "", "./d1/a.flac", "d1/link.flac", "d1", 5, "d1/missing.flac"};
  EXPECT_EQ(call("audio_present", {{"files", files}}).value,
            json::parse("[true,true,false,false,false,false,false,false,false,false,false,false,false]"));
}

TEST_F(AudioFilesTest, RemoveAudio) {
  write(lib / "d1" / "a.flac", "a");
  write(lib / "d1" / "b.flac", "b");
  write(lib / "d2" / "c.flac", "c");
  ASSERT_TRUE(call("remove_audio", {{"files", {"d1/a.flac"}}}).ok());
  EXPECT_EQ(names(lib / "d1"), std::vector<std::string>{"b.flac"});

  // A path already gone still removes the emptied item folder.
  ::unlink((lib / "d1" / "b.flac").c_str());
  ASSERT_TRUE(call("remove_audio", {{"files", {"d1/b.flac"}}}).ok());
  EXPECT_FALSE(stdfs::exists(lib / "d1"));

  // Files handled before a refused path stay deleted; the rest is untouched.
  write(home() / "outside.flac", "o");
  write(lib / "d3" / "x.flac", "x");
  stdfs::create_symlink(home() / "outside.flac", lib / "d2" / "link.flac");
  // Paths are handled in order and the command stops at the first refused one. d3/x.flac is
  // deleted and its emptied folder removed, while d2/c.flac after the refusal stays.
  EXPECT_EQ(call("remove_audio", {{"files", {"d3/x.flac", "../outside.flac", "d2/c.flac"}}}).error, "That is not a file in the audio library.");
  EXPECT_FALSE(stdfs::exists(lib / "d3"));
  EXPECT_TRUE(stdfs::exists(lib / "d2" / "c.flac"));
  // A link inside an item folder is refused and its target is left as it was.
  EXPECT_EQ(call("remove_audio", {{"files", {"d2/link.flac"}}}).error, "Choose a folder without links or junctions.");
  EXPECT_EQ(read(home() / "outside.flac"), "o");
  // An item folder named as a file cannot be removed this way, and the error starts with "Could
  // not remove ".
  EXPECT_EQ(call("remove_audio", {{"files", {"d2"}}}).error.rfind("Could not remove ", 0), 0u);
}

TEST_F(AudioFilesTest, RemoveCdAudio) {
  ASSERT_TRUE(call("remove_cd_audio", {{"cdId", "d7"}}).ok());  // no item folder: nothing to do
  write(lib / "d1" / "a.flac", "a");
  write(lib / "d1" / "sub" / "b.flac", "b");
  write(home() / "outside" / "keep.flac", "keep");
  stdfs::create_directory_symlink(home() / "outside", lib / "d1" / "out");
  // The tree goes, including the link "out", but not the folder the link points to.
  ASSERT_TRUE(call("remove_cd_audio", {{"cdId", "d1"}}).ok());
  EXPECT_FALSE(stdfs::exists(lib / "d1"));
  EXPECT_EQ(read(home() / "outside" / "keep.flac"), "keep");

  // An item folder that is itself a link is refused; "d1/.." fails the id check before any path is
  // built.
  stdfs::create_directory_symlink(home() / "outside", lib / "d2");
  EXPECT_EQ(call("remove_cd_audio", {{"cdId", "d2"}}).error, "Choose a folder without links or junctions.");
  EXPECT_EQ(call("remove_cd_audio", {{"cdId", "d1/.."}}).error, "That is not a CD id.");
  EXPECT_EQ(read(home() / "outside" / "keep.flac"), "keep");
}

// An item folder that is a link is never written through.
TEST_F(AudioFilesTest, ItemFolderLinkIsRefused) {
  stdfs::create_directories(home() / "outside");
  stdfs::create_directory_symlink(home() / "outside", lib / "d1");
  write(home() / "a.flac", "a");
  pick({home() / "a.flac"});
  EXPECT_EQ(call("add_audio", {{"cdId", "d1"}}).error, "Choose a folder without links or junctions.");
  EXPECT_TRUE(stdfs::is_empty(home() / "outside"));

  // Planted after the folder was resolved: the copy refuses to write through it.
  std::vector<audio::Source> sources{{home() / "a.flac", "a.flac"}};
  auto r = audio::copy_into_item("d1", lib / "d1", sources);
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(stdfs::is_empty(home() / "outside"));
}

// A copy cut short by a killed program never carries a track's name; the next add clears it away.
TEST_F(AudioFilesTest, AnInterruptedAddLeavesNoTrack) {
  const auto big = home() / "long.flac";
  {
    int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // A 4 GiB sparse file takes long to copy but uses no disk space, which gives time to kill the
    // copy mid-way.
    ASSERT_EQ(::ftruncate(fd, off_t(4) << 30), 0);  // sparse: long to copy, nothing on the disk
    ::close(fd);
  }
  stdfs::create_directories(lib / "d1");
  // The child runs the copy, and the parent kills it with SIGKILL once anything appears in d1,
  // waiting at most 500 x 10 ms.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::vector<audio::Source> sources{{big, "long.flac"}};
    (void)audio::copy_into_item("d1", lib / "d1", sources);
    ::_exit(0);
  }
  // Killed once the copy has begun.
  for (int i = 0; i < 500 && stdfs::is_empty(lib / "d1"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // If the child exited on its own, the copy was never interrupted and the checks below would
  // prove nothing.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the copy ended before it could be interrupted";
  // Only staging names starting ".orbo-add-" may remain, so a cut-short copy never carries the
  // track's name.
  for (const auto& n : names(lib / "d1")) EXPECT_EQ(n.rfind(".orbo-add-", 0), 0u) << n;
  EXPECT_FALSE(stdfs::exists(lib / "d1" / "long.flac"));

  write(home() / "a.flac", "a");
  // The next add removes the staging leftover and leaves only a.flac.
  auto r = audio::copy_into_item("d1", lib / "d1", {{home() / "a.flac", "a.flac"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(names(lib / "d1"), std::vector<std::string>{"a.flac"});
  // Frees the 4 GiB sparse file.
  stdfs::remove(big);
}

}  // namespace
}  // namespace orbo::testing
