// The verified copy of one file and the link-safe file helpers of the audio library.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "audio/link_check.h"
#include "platform/nofollow.h"
#include "audio/verified_copy.h"
#include "test_support.h"

namespace orbo::testing {
namespace {

class AudioCopyTest : public DataHomeTest {
 protected:
  // Clears the before-compare hook after each test, so a lambda set by one test, which may capture
  // that test's locals, never runs during a later test.
  void TearDown() override {
    audio::testing_hooks::set_before_compare(nullptr);
    DataHomeTest::TearDown();
  }
  // Deterministic content whose byte values change with the offset, so a block written at the
  // wrong place shows up in the comparison. For example, i=0 gives 7, i=1 gives 138, and i=2 gives
  // (262+7)%251 = 18.
  static std::string bytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) % 251);
    return s;
  }
};

TEST_F(AudioCopyTest, CopiesFilesOfEverySizeAcrossBlockEdges) {
  // The sizes are an empty file, one byte, 8192, one byte either side of 65536 (65535 and 65537),
  // and 300001, which spans several 64 KiB spans with a remainder.
  for (size_t n : {size_t{0}, size_t{1}, size_t{8192}, size_t{65535}, size_t{65537}, size_t{300001}}) {
    auto src = home() / ("src-" + std::to_string(n));
    auto dst = home() / ("dst-" + std::to_string(n));
    write(src, bytes(n));
    // Starts at 99 so the check proves verified_copy wrote the count, including 0 for the empty
    // file.
    std::uint64_t copied = 99;
    auto s = audio::verified_copy(src, dst, copied);
    ASSERT_TRUE(s) << n << ": " << s.error();
    EXPECT_EQ(copied, n);
    EXPECT_EQ(read(dst), bytes(n));
  }
}

TEST_F(AudioCopyTest, RefusesMissingSourceExistingDestinationAndLinks) {
  write(home() / "a.flac", "abc");
  write(home() / "taken.flac", "keep");
  stdfs::create_directories(home() / "real");
  stdfs::create_directory_symlink(home() / "real", home() / "link");
  stdfs::create_symlink(home() / "a.flac", home() / "a-link.flac");

  EXPECT_EQ(audio::verified_copy(home() / "missing.flac", home() / "x.flac").error(), "Could not read the audio file.");
  // An existing destination is refused rather than overwritten; the next line confirms "keep" is
  // still there.
  EXPECT_EQ(audio::verified_copy(home() / "a.flac", home() / "taken.flac").error(), "Could not create the audio copy.");
  EXPECT_EQ(read(home() / "taken.flac"), "keep");
  EXPECT_EQ(audio::verified_copy(home() / "a.flac", home() / "link" / "x.flac").error(), "Choose a folder without links or junctions.");
  // A source that is itself a symlink is refused as well, even though it points to a readable
  // file.
  EXPECT_EQ(audio::verified_copy(home() / "a-link.flac", home() / "y.flac").error(), "Choose a folder without links or junctions.");
  EXPECT_FALSE(stdfs::exists(home() / "real" / "x.flac"));
  EXPECT_FALSE(stdfs::exists(home() / "y.flac"));
}

// The source changes between the copy and the comparison: the copy is deleted again.
TEST_F(AudioCopyTest, ChangeBeforeComparisonFailsAndRemovesTheCopy) {
  // Each case pairs a label with a change that the hook applies to the source after the copy but
  // before the comparison.
  struct Case {
    const char* what;
    std::function<void(const stdfs::path&)> change;
  };
  // One byte is changed at offset 70000, which is past the first 65536 bytes; the other two cases
  // append one byte or truncate the file to 100 bytes.
  std::vector<Case> cases = {
      {"one byte differs", [](const stdfs::path& p) { std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary); f.seekp(70000); f.put('!'); }},
      {"source grew", [](const stdfs::path& p) { std::ofstream(p, std::ios::app | std::ios::binary) << "x"; }},
      {"source shrank", [](const stdfs::path& p) { ::truncate(p.c_str(), 100); }},
  };
  int i = 0;
  for (const auto& c : cases) {
    auto src = home() / ("s" + std::to_string(i));
    auto dst = home() / ("d" + std::to_string(i++));
    write(src, bytes(100000));
    // The hook receives the source and destination paths. It captures c by reference, which stays
    // valid for this iteration's verified_copy call.
    audio::testing_hooks::set_before_compare([&](const stdfs::path& s, const stdfs::path&) { c.change(s); });
    EXPECT_EQ(audio::verified_copy(src, dst).error(), "Could not verify the audio copy.") << c.what;
    EXPECT_FALSE(stdfs::exists(dst)) << c.what;
  }
}

// Components that do not exist yet are accepted as long as no existing component is a link. A link
// anywhere earlier in the path is refused, even when later parts are missing.
TEST_F(AudioCopyTest, LinkCheckLooksAtEveryExistingComponent) {
  stdfs::create_directories(home() / "real" / "inner");
  stdfs::create_directory_symlink(home() / "real", home() / "link");
  EXPECT_TRUE(audio::check_links(home() / "real" / "inner" / "not-yet" / "deeper"));
  EXPECT_EQ(audio::check_links(home() / "link").error(), "Choose a folder without links or junctions.");
  EXPECT_EQ(audio::check_links(home() / "link" / "inner" / "missing").error(), "Choose a folder without links or junctions.");
  EXPECT_EQ(audio::check_links(home() / "link" / "not-there").error(), "Choose a folder without links or junctions.");
}

// A link planted in a parent after the path was checked is not followed.
TEST_F(AudioCopyTest, FileHelpersNeverFollowAPlantedLink) {
  stdfs::create_directories(home() / "outside");
  write(home() / "outside" / "precious.flac", "precious");
  stdfs::create_directories(home() / "lib");
  // lib/item is a link to "outside", as if planted after lib was checked.
  stdfs::create_directory_symlink(home() / "outside", home() / "lib" / "item");

  // e is an out-parameter for the failure code; only the refusal is checked here.
  int e = 0;
  EXPECT_FALSE(fs::create_new_file(home() / "lib" / "item" / "new.flac", &e));
  EXPECT_FALSE(stdfs::exists(home() / "outside" / "new.flac"));
  EXPECT_FALSE(fs::open_file_nofollow(home() / "lib" / "item" / "precious.flac"));
  EXPECT_FALSE(fs::remove_file(home() / "lib" / "item" / "precious.flac"));
  EXPECT_TRUE(stdfs::exists(home() / "outside" / "precious.flac"));

  // Removing a tree removes a link inside it, never what it points to.
  stdfs::create_directories(home() / "tree" / "sub");
  // The link sits two levels deep, so remove_tree has to meet it while descending rather than at
  // the top.
  stdfs::create_directory_symlink(home() / "outside", home() / "tree" / "sub" / "out");
  ASSERT_TRUE(fs::remove_tree(home() / "tree"));
  EXPECT_FALSE(stdfs::exists(home() / "tree"));
  EXPECT_EQ(read(home() / "outside" / "precious.flac"), "precious");
}

}  // namespace
}  // namespace orbo::testing
