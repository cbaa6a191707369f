/*
 * Covers the picture commands and the code under them. save_cover decodes a base64 data URL and
 * stores the bytes under a name built from a hash of the content, its byte count and an extension
 * chosen by the prefix; cover_data reads a named file back as a data URL; covers_root_dir creates
 * and returns the covers folder; tidy_covers deletes each cover file that no collection text
 * names. The last three suites test the pieces directly: the wide and the bytewise FNV hash,
 * base64 decoding that hashes as it goes, and NameMatcher's substring search over texts fed in
 * parts.
 */
#include <sys/stat.h>

#include <memory>
#include <random>
#include <thread>

#include "covers/base64.h"
#include "covers/cover_store.h"
#include "covers/fnv.h"
#include "covers/name_matcher.h"
#include "test_support.h"

namespace orbo::testing {
namespace {

// Helpers over the fixture: the covers folder, a save_cover call, a PNG data URL from raw bytes,
// and a sorted listing of the covers folder.
class CoversTest : public DataHomeTest {
 protected:
  stdfs::path covers() const { return data() / "covers"; }
  Reply save(const std::string& dataUrl) { return call("save_cover", {{"data", dataUrl}}); }
  static std::string png(const std::string& bytes) { return "data:image/png;base64," + base64::encode(bytes); }
  // Sorted so that listings can be compared with fixed vectors; it lists folders as well as files.
  std::vector<std::string> cover_files() const {
    std::vector<std::string> out;
    for (const auto& e : stdfs::directory_iterator(covers())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  static bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
};

// The name depends only on the decoded bytes and their count, so abc under the png, jpeg, jpg and
// webp prefixes shares its first part; jpeg and jpg both give .jpg, and whitespace around the
// payload is ignored.
TEST_F(CoversTest, SaveCoverAcceptsTheFourPicturePrefixes) {
  struct Case {
    const char* data;
    const char* name;
  } cases[] = {
      {"data:image/png;base64,YWJj", "e71fa2190541574b-3.png"},
      {"data:image/jpeg;base64,YWJj", "e71fa2190541574b-3.jpg"},
      {"data:image/jpg;base64,YWJj", "e71fa2190541574b-3.jpg"},
      {"data:image/webp;base64,YWJj", "e71fa2190541574b-3.webp"},
      {"data:image/png;base64, \tYWJj\r\n", "e71fa2190541574b-3.png"},
      {"data:image/png;base64,YQ==", "af63dc4c8601ec8c-1.png"},
      {"data:image/png;base64,YWI=\n", "089c4407b545986a-2.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    Reply r = save(c.data);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.value, c.name);
  }
  EXPECT_EQ(read(covers() / "e71fa2190541574b-3.jpg"), "abc");
  EXPECT_EQ(read(covers() / "af63dc4c8601ec8c-1.png"), "a");
  // abc as png, jpg and webp, plus the one-byte and two-byte pictures, make five names; the case
  // with whitespace repeats the png name.
  EXPECT_EQ(cover_files().size(), 5u);  // no temporary file is left
}

// The prefix must match exactly, in lower case and without other parameters, and the payload must
// be canonical base64 with whitespace only at its ends; an empty payload gets the size message,
// not the format one.
TEST_F(CoversTest, SaveCoverRefusesWhatIsNotAPicture) {
  struct Case {
    const char* data;
    const char* error;
  } cases[] = {
      {"data:image/gif;base64,YWJj", "That is not a picture."},
      {"DATA:IMAGE/PNG;BASE64,YWJj", "That is not a picture."},
      {"data:image/png;base64YWJj", "That is not a picture."},
      {"data:image/png,YWJj", "That is not a picture."},
      {"data:image/png;charset=x;base64,YWJj", "That is not a picture."},
      {"data:image/png;base64,YW Jj", "That is not a picture."},
      {"data:image/png;base64,YWJ", "That is not a picture."},
      {"data:image/png;base64,YW=j", "That is not a picture."},
      {"data:image/png;base64,YWJ!", "That is not a picture."},
      {"data:image/png;base64,YR==", "That is not a picture."},  // bits beyond the byte are set
      {"data:image/png;base64,YWJj====", "That is not a picture."},
      {"data:image/png;base64,YWJj,YWJj", "That is not a picture."},
      {"data:image/png;base64,", "The picture is too large."},
      {"data:image/png;base64, \n", "The picture is too large."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    EXPECT_EQ(save(c.data).error, c.error);
  }
  // A refused picture may leave an empty covers folder behind, but never a file.
  EXPECT_TRUE(!stdfs::exists(covers()) || cover_files().empty());
}

// kMaxPictureBytes decoded bytes are the largest size allowed; one more byte is refused and leaves
// no second file.
TEST_F(CoversTest, PicturesUpToFiveMebibytesAreStored) {
  std::string limit(kMaxPictureBytes, '\x7f');
  Reply r = save(png(limit));
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(stdfs::file_size(covers() / r.value.get<std::string>()), kMaxPictureBytes);
  EXPECT_EQ(save(png(limit + "x")).error, "The picture is too large.");
  EXPECT_EQ(cover_files().size(), 1u);
}

TEST_F(CoversTest, LargePicturesAreNamedByTheirWholeContent) {
  // Large pictures are decoded and hashed many bytes at a time (where the processor can): pictures
  // of every length (each way the last group can be padded) get the name of all their bytes, and
  // one bad character anywhere refuses the whole picture.
  std::mt19937 rng(5);
  // 16383 and 12288 are multiples of three and need no padding, 12289, 16384, 100000 and 2^20
  // leave one byte over and end in ==, and 100001 leaves two and ends in =.
  for (std::size_t size : {std::size_t(16 * 1024 - 1), std::size_t(16 * 1024), std::size_t(12288), std::size_t(12289),
                           std::size_t(100000), std::size_t(100001), std::size_t(1 << 20)}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng());
    Reply r = save(png(bytes));
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.value, cover_file_name(bytes, "png"));
    EXPECT_EQ(read(covers() / r.value.get<std::string>()), bytes);
    const std::string url = png(bytes);
    // Position 30 is just inside the payload, after the 22-character png prefix; the others are
    // its middle and a spot near its end. A star, an inner =, an inner newline and a non-ASCII
    // byte must each refuse the whole picture.
    for (std::size_t at : {std::size_t(30), url.size() / 2, url.size() - 5}) {
      for (char bad : {'*', '=', '\n', '\xC3'}) {
        std::string damaged = url;
        damaged[at] = bad;
        EXPECT_EQ(save(damaged).error, "That is not a picture.") << "at " << at;
      }
    }
  }
  // The damaged URLs wrote nothing, so only the seven good pictures remain.
  EXPECT_EQ(cover_files().size(), 7u);
}

// Saving a picture that is already stored must leave the same file in place; the inode from lstat
// would change if a new file were renamed over it.
TEST_F(CoversTest, TheSamePictureIsWrittenOnce) {
  Reply first = save(png("picture"));
  ASSERT_TRUE(first.ok()) << first.error;
  auto file = covers() / first.value.get<std::string>();
  const auto inode = [&] {
    struct stat st {};
    ::lstat(file.c_str(), &st);
    return st.st_ino;
  };
  const auto written = inode();
  Reply second = save(png("picture"));  // a second write would replace the file
  EXPECT_EQ(second.value, first.value);
  EXPECT_EQ(inode(), written);
  EXPECT_EQ(read(file), "picture");
}

// Each turn puts an empty file, a shorter text, a different text of the same length, or a symlink
// under the picture's name; the save must write a regular file holding the picture and leave the
// symlink's target untouched.
TEST_F(CoversTest, ACoverFileThatIsNotThePictureIsWrittenAgain) {
  // Emptied by a race or a crash, or replaced: a file under the name that does not hold the
  // picture counts as absent.
  const std::string name = cover_file_name("picture", "png");
  write(home() / "elsewhere.txt", "outside");
  for (const std::string content : {"", "pictur", "PICTURE", "link"}) {
    SCOPED_TRACE(content);
    stdfs::remove(covers() / name);
    if (content == "link")
      stdfs::create_symlink(home() / "elsewhere.txt", covers() / name);
    else
      write(covers() / name, content);
    ASSERT_EQ(save(png("picture")).value, name);
    EXPECT_FALSE(stdfs::is_symlink(covers() / name));
    EXPECT_EQ(read(covers() / name), "picture");
  }
  EXPECT_EQ(read(home() / "elsewhere.txt"), "outside");
}

// Four threads save the same 200000-byte picture at once, twenty times; every answer must name a
// file of full size, and when all are done the folder holds only .png files, so no temporary file
// is left.
TEST_F(CoversTest, TwoWritersOfOnePictureNeverLeaveItEmpty) {
  // Each writer has a temporary file of its own: one never empties the other's before its rename.
  const std::string big(200000, 'x');
  for (int round = 0; round < 20; ++round) {
    stdfs::remove_all(covers());
    std::vector<std::thread> writers;
    std::vector<Reply> answers(4);
    for (int w = 0; w < 4; ++w) writers.emplace_back([&, w] { answers[w] = save(png(big)); });
    for (auto& t : writers) t.join();
    for (const auto& a : answers) {
      ASSERT_TRUE(a.ok()) << a.error;
      EXPECT_EQ(stdfs::file_size(covers() / a.value.get<std::string>()), big.size());
    }
  }
  for (const auto& e : stdfs::directory_iterator(covers())) EXPECT_EQ(e.path().extension(), ".png") << e.path();
}

// A non-empty folder at the cover's name cannot be replaced; the error must carry a reason after
// the fixed prefix.
TEST_F(CoversTest, SaveCoverReportsAFailedWrite) {
  std::string name = cover_file_name("picture", "png");
  stdfs::create_directories(covers() / name / "inside");  // a folder where the file goes
  std::string error = save(png("picture")).error;
  EXPECT_TRUE(starts_with(error, "Could not save the cover: ")) << error;
  EXPECT_GT(error.size(), std::string("Could not save the cover: ").size());
}

// With a plain file where the covers folder belongs, each of the four commands fails with the path
// and a reason.
TEST_F(CoversTest, EveryCommandReportsACoversFolderItCannotCreate) {
  write(covers(), "a file where the folder goes");
  std::string expected = "Could not create " + covers().string() + ": ";
  for (auto [name, args] : std::vector<std::pair<std::string, json>>{{"covers_root_dir", json::object()},
                                                                      {"save_cover", {{"data", png("x")}}},
                                                                      {"cover_data", {{"file", "x.jpg"}}},
                                                                      {"tidy_covers", json::object()}}) {
    SCOPED_TRACE(name);
    std::string error = call(name, args).error;
    EXPECT_TRUE(starts_with(error, expected)) << error;
    EXPECT_GT(error.size(), expected.size());
  }
}

TEST_F(CoversTest, CoversRootDirIsTheCreatedFolder) {
  Reply r = call("covers_root_dir");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.value, covers().string());
  EXPECT_TRUE(stdfs::is_directory(covers()));
}

// The name is checked before any read: no path parts, exactly one dot, a lowercase jpg, png or
// webp extension, only plain ASCII letters, digits and dashes, and no more than 64 characters. 60
// letters plus .jpg is 64 and passes; one more letter makes 65 and is refused.
TEST_F(CoversTest, CoverDataChecksTheNameBeforeTouchingTheDisk) {
  write(data() / "collection.json", R"({"cds":[]})");
  const std::string longest = std::string(60, 'a') + ".jpg";
  for (std::string name : {std::string("../collection.json"), std::string("a..jpg"), std::string("x.JPG"), std::string("x.gif"),
                           std::string("x y.jpg"), std::string("\xC3\xA9.jpg"), std::string("b") + longest, std::string("jpg"),
                           std::string("x/y.jpg"), std::string("x.jpg\n"), std::string("x.tmp"), std::string()}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call("cover_data", {{"file", name}}).error, "That is not a cover file.");
  }
  // A name that passes the checks but has no file gets the read error with the system's reason.
  std::string missing = call("cover_data", {{"file", longest}}).error;
  EXPECT_TRUE(starts_with(missing, "Could not read the cover: ")) << missing;
  EXPECT_GT(missing.size(), std::string("Could not read the cover: ").size());
}

// The MIME type comes from the extension alone, jpg giving image/jpeg; names that are not of the
// hash form, and contents that do not match the name, are still served.
TEST_F(CoversTest, CoverDataAnswersADataUrlOfTheExtensionsType) {
  write(covers() / "x.webp", "abc");
  write(covers() / "X-1.png", std::string("\x00\xff", 2));
  write(covers() / "e71fa2190541574b-3.jpg", "abcd");
  EXPECT_EQ(call("cover_data", {{"file", "x.webp"}}).value, "data:image/webp;base64,YWJj");
  EXPECT_EQ(call("cover_data", {{"file", "X-1.png"}}).value, "data:image/png;base64,AP8=");
  EXPECT_EQ(call("cover_data", {{"file", "e71fa2190541574b-3.jpg"}}).value, "data:image/jpeg;base64,YWJjZA==");
}

TEST_F(CoversTest, SavedCoverRoundTripsThroughCoverData) {
  std::string bytes;
  // i*7 runs past 255, so the conversion to char wraps and covers many byte values.
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 7);
  Reply saved = save("data:image/jpeg;base64," + base64::encode(bytes));
  ASSERT_TRUE(saved.ok()) << saved.error;
  EXPECT_EQ(call("cover_data", {{"file", saved.value}}).value, "data:image/jpeg;base64," + base64::encode(bytes));
}

// Each test starts with five cover names, a .tmp file and a foreign file, seven files each holding
// x; tidy() returns the number of files deleted.
class TidyCoversTest : public CoversTest {
 protected:
  void SetUp() override {
    CoversTest::SetUp();
    for (const char* n : {"0000000000000001-1.jpg", "0000000000000002-2.png", "0000000000000003-3.webp",
                          "0000000000000004-4.jpg", "0000000000000005-5.jpg", "0000000000000006-6.tmp", "foreign.txt"})
      write(covers() / n, "x");
  }
  std::int64_t tidy() {
    Reply r = call("tidy_covers");
    EXPECT_TRUE(r.ok()) << r.error;
    return r.value.get<std::int64_t>();
  }
};

// The texts that keep a cover are the collection, its previous copy, any set-aside unreadable
// collection, and each file in backups.
TEST_F(TidyCoversTest, KeepsWhatAnyCollectionTextNamesAndDeletesTheRest) {
  write(data() / "collection.json", R"({"cds":[{"photoFile":"0000000000000001-1.jpg"}]})");
  write(data() / "collection.backup.json", R"({"cds":[{"photoFile":"0000000000000002-2.png"}]})");
  write(data() / "collection.unreadable-17.json", R"({"cds":[{"photoFile":"0000000000000003-3.webp"}]})");
  write(data() / "backups" / "collection-2026-01-01.json", R"({"cds":[{"photoFile":"0000000000000004-4.jpg"}]})");
  stdfs::create_directories(covers() / "a-folder");

  EXPECT_EQ(tidy(), 3);  // 5, the temporary file and the foreign file; a folder is not deleted
  EXPECT_EQ(cover_files(), (std::vector<std::string>{"0000000000000001-1.jpg", "0000000000000002-2.png",
                                                     "0000000000000003-3.webp", "0000000000000004-4.jpg", "a-folder"}));
}

// A dated backup keeps its covers alive for as long as it exists; once it is removed, the next
// tidy deletes them.
TEST_F(TidyCoversTest, ACoverNamedOnlyByAnOldBackupStaysUntilTheBackupGoes) {
  write(data() / "collection.json", R"({"cds":[]})");
  write(data() / "backups" / "collection-2026-01-01.json", R"({"cds":[{"photoFile":"0000000000000001-1.jpg"}]})");
  tidy();
  EXPECT_TRUE(stdfs::exists(covers() / "0000000000000001-1.jpg"));
  stdfs::remove(data() / "backups" / "collection-2026-01-01.json");
  tidy();
  EXPECT_FALSE(stdfs::exists(covers() / "0000000000000001-1.jpg"));
  EXPECT_TRUE(cover_files().empty());
}

// Each case leaves one of the texts the tidy depends on missing, unreadable or malformed; the tidy
// must then delete nothing and report zero.
TEST_F(TidyCoversTest, DeletesNothingWhenATextItNeedsCannotBeRead) {
  const auto all = cover_files();
  struct Case {
    const char* what;
    std::function<void()> arrange;
  } cases[] = {
      {"no collection file", [] {}},
      {"collection not JSON", [&] { write(data() / "collection.json", R"({"cds":[)"); }},
      {"collection is a folder", [&] { stdfs::create_directories(data() / "collection.json"); }},
      {"set-aside collection not in shape",
       [&] {
         write(data() / "collection.json", "{}");
         write(data() / "collection.unreadable-1.json", R"({"cds":5})");
       }},
      {"set-aside collection not JSON",
       [&] {
         write(data() / "collection.json", "{}");
         write(data() / "collection.unreadable-1.json", "garbage");
       }},
      {"previous copy unreadable",
       [&] {
         write(data() / "collection.json", "{}");
         stdfs::create_directories(data() / "collection.backup.json");
       }},
      {"backups folder cannot be listed",
       [&] {
         write(data() / "collection.json", "{}");
         write(data() / "backups", "a file");
       }},
      {"a backup cut short",
       [&] {
         write(data() / "collection.json", R"({"cds":[]})");
         write(data() / "backups" / "collection-2026-01-01.json", R"({"cds":[{"photoFile":"0000000000000001-1.jpg"})");
       }},
      {"a backup cannot be read",
       [&] {
         write(data() / "collection.json", "{}");
         stdfs::create_directories(data() / "backups");
         stdfs::create_symlink("collection-2026-01-01.json", data() / "backups" / "collection-2026-01-01.json");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Everything in the data folder except covers is cleared before each case, so no case sees the
    // previous one's files.
    for (const auto& e : stdfs::directory_iterator(data()))
      if (e.path().filename() != "covers") stdfs::remove_all(e.path());
    c.arrange();
    EXPECT_EQ(tidy(), 0);
    EXPECT_EQ(cover_files(), all);
  }
}

// Right after a save the store can rely on the text it wrote, so the tidy deletes the six files it
// does not name; once the bytes change, the file is read again and a text that is not a collection
// stops the tidy.
TEST_F(TidyCoversTest, ACollectionCheckedAtItsSaveIsTrustedOnlyWhileItsBytesAreTheSame) {
  Reply saved = call("save_data", {{"data", json::parse(R"({"cds":[{"photoFile":"0000000000000001-1.jpg"}]})")}});
  ASSERT_TRUE(saved.ok()) << saved.error;
  EXPECT_EQ(tidy(), 6);
  EXPECT_EQ(cover_files(), std::vector<std::string>{"0000000000000001-1.jpg"});
  // Replaced behind the program's back by a text that is not a collection: nothing goes.
  write(covers() / "0000000000000002-2.png", "x");
  write(data() / "collection.json", R"({"cds":5,"x":"0000000000000001-1.jpg"})");
  EXPECT_EQ(tidy(), 0);
  EXPECT_EQ(cover_files(), (std::vector<std::string>{"0000000000000001-1.jpg", "0000000000000002-2.png"}));
}

TEST_F(TidyCoversTest, NamesMatchAsPlainSubstrings) {
  // Part of a longer hash run still names the cover; a longer byte count does not.
  write(data() / "collection.json",
        R"({"cds":[],"notes":"ff0000000000000001-1.jpgzz 0000000000000002-22.png foreign.txt 0000000000000003-3.webp.bak"})");
  EXPECT_EQ(tidy(), 4);
  EXPECT_EQ(cover_files(), (std::vector<std::string>{"0000000000000001-1.jpg", "0000000000000003-3.webp", "foreign.txt"}));
}

TEST_F(TidyCoversTest, FindsNamesAcrossThePiecesOfALargeBackup) {
  write(data() / "collection.json", R"({"cds":[]})");
  // Large texts are read in pieces of 256 KiB: put names across the first boundaries.
  std::string text = "{\"cds\":[],\"pad\":\"";
  const std::size_t piece = 256 * 1024;
  // Pads the text so that the name's first before characters fall before the boundary and the rest
  // after it.
  auto put_across = [&](const std::string& name, std::size_t boundary, std::size_t before) {
    text += std::string(boundary - before - text.size(), ' ');
    text += name;
  };
  put_across("0000000000000001-1.jpg", piece, 17);          // cut just after the "-"
  put_across("foreign.txt", 2 * piece, 3);
  put_across("0000000000000003-3.webp", 3 * piece, 21);     // cut inside the extension
  text += "\"}";
  write(data() / "backups" / "collection-2026-01-01.json", text);
  EXPECT_EQ(tidy(), 4);
  EXPECT_EQ(cover_files(), (std::vector<std::string>{"0000000000000001-1.jpg", "0000000000000003-3.webp", "foreign.txt"}));
}

// Quotes, brackets and backslashes inside strings must not confuse the reader's check that a
// backup is complete; a backup cut at any point makes the tidy delete nothing.
TEST_F(TidyCoversTest, ABackupCutShortAnywhereStopsTheTidying) {
  // A backup of several pieces whose strings hold escaped quotes and brackets, one escape right at
  // the first piece boundary: whole, it names only the first cover; cut anywhere, nothing goes.
  write(data() / "collection.json", R"({"cds":[]})");
  const std::size_t piece = 256 * 1024;
  std::string text = R"({"cds":[{"photoFile":"0000000000000001-1.jpg","notes":"a \"quoted\" {word} [x]"}],"pad":")";
  // Padding up to piece - 1 characters puts the backslash of the next escape as the last byte of
  // the first piece.
  text += std::string(piece - 1 - text.size(), ' ');
  text += R"(\"} ]\\)";  // the backslash of \" ends the first piece
  text += std::string(piece, 'x') + R"("})";
  const auto backup = data() / "backups" / "collection-2026-01-01.json";
  const auto all = cover_files();
  // The cuts drop the last one or two characters, end exactly at the first boundary or one byte
  // after it, or stop inside the first cd.
  for (std::size_t cut : {text.size() - 1, text.size() - 2, piece, piece + 1, std::size_t(70)}) {
    SCOPED_TRACE(cut);
    write(backup, text.substr(0, cut));
    EXPECT_EQ(tidy(), 0);
    EXPECT_EQ(cover_files(), all);
  }
  // A trailing newline after the closing brace still counts as a whole backup, so the six unnamed
  // files go.
  write(backup, text + "\n");
  EXPECT_EQ(tidy(), 6);
  EXPECT_EQ(cover_files(), std::vector<std::string>{"0000000000000001-1.jpg"});
}

TEST(FnvTest, SixtyFourBytesAtATimeGiveTheSameHashAsOneByOne) {
  // fnv::wide() reports whether this processor has the wide path; without it there is nothing to
  // compare.
  if (!fnv::wide()) GTEST_SKIP() << "this processor takes the hash one byte at a time";
  // Every length around the blocks and the groups of blocks, from several starting values (the
  // low byte of the start begins the chain of low bytes), random bytes and runs of one byte.
  std::mt19937_64 rng(11);
  std::vector<std::size_t> lengths = {76722, 100000};
  // Every length from 0 to 140, then every 61st up to 1100, together with the two large lengths.
  for (std::size_t n = 0; n <= 1100; n += (n < 140 ? 1 : 61)) lengths.push_back(n);
  for (std::size_t n : lengths) {
    std::vector<unsigned char> random(n), same(n, static_cast<unsigned char>(rng()));
    for (auto& c : random) c = static_cast<unsigned char>(rng());
    for (const auto* bytes : {&random, &same}) {
      // The offset basis, zero, all ones and a random value as starting hashes, so the wide path
      // must carry any incoming state.
      for (std::uint64_t start : {fnv::kOffsetBasis, std::uint64_t{0}, ~std::uint64_t{0}, std::uint64_t{rng()}}) {
        ASSERT_EQ(fnv::hash_wide(start, bytes->data(), n), fnv::hash_bytewise(start, bytes->data(), n)) << n << " bytes";
      }
    }
  }
}

// decode_to must give the same result whether or not it is also asked for the hash.
TEST(FnvTest, DecodingWithTheHashGivesTheSameBytesAndHash) {
  // Processors without the wide permutations hash while they decode: the bytes and the hash must
  // be those of the plain decoding and the byte-by-byte hash, and bad input refused alike.
  std::mt19937_64 rng(13);
  for (std::size_t n : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(47), std::size_t(48), std::size_t(49),
                        std::size_t(20000), std::size_t(20001)}) {
    std::string bytes(n, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng());
    const std::string text = base64::encode(bytes);
    // Three bytes of room beyond n, as a decoder writing whole groups may need.
    std::unique_ptr<char[]> out(new char[n + 3]);
    std::uint64_t hash = 0;
    ASSERT_TRUE(base64::decode_to(text, out.get(), &hash)) << n;
    EXPECT_EQ(std::string(out.get(), n), bytes);
    EXPECT_EQ(hash, fnv::hash_bytewise(fnv::kOffsetBasis, reinterpret_cast<const unsigned char*>(bytes.data()), n));
    std::string damaged = text;
    // A non-ASCII byte in the middle must make both forms of decode_to refuse the text.
    damaged[damaged.size() / 2] = '\xC3';
    EXPECT_FALSE(base64::decode_to(damaged, out.get(), &hash));
    EXPECT_FALSE(base64::decode_to(damaged, out.get()));
  }
}

// The names take the cover form and its variants: a cut extension, foreign names and an uppercase
// hex digit. The texts mix whole names, name tails, single characters and runs of separators, and
// each matcher is compared with std::string::find on each half.
TEST(NameMatcherTest, AgreesWithAPlainSearchOnRandomTexts) {
  std::mt19937 rng(7);
  auto pick = [&](const char* alphabet) { return alphabet[rng() % std::strlen(alphabet)]; };
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    std::string n;
    for (int k = 0; k < 16; ++k) n += pick("0123456789abcdef");
    n += "-" + std::to_string(rng() % 2000) + "." + std::vector<std::string>{"jpg", "png", "webp", "tmp"}[rng() % 4];
    // Dropping the last character spoils the extension, so the name is not of the content form.
    if (i % 10 == 0) n = n.substr(0, n.size() - 1);              // not of the content form
    if (i % 17 == 0) n = "x" + std::to_string(i) + ".jpg";        // a foreign name
    if (i % 23 == 0) n[rng() % 16] = 'F';                         // upper case in the hash
    names.push_back(n);
  }
  for (int round = 0; round < 20; ++round) {
    std::string text;
    while (text.size() < 20000) {
      switch (rng() % 4) {
        case 0: text += names[rng() % names.size()]; break;
        case 1: text += names[rng() % names.size()].substr(rng() % 5); break;
        case 2: text += pick("0123456789abcdef-.\"jpgw"); break;
        default: text += std::string(1 + rng() % 30, pick("ab-19.\"{}:"));
      }
    }
    // Searching on its own, and given where the dashes are.
    NameMatcher m(names), listed(names);
    for (const std::string& part : {text.substr(0, text.size() / 2), text.substr(text.size() / 2)}) {
      m.scan(part);
      std::vector<std::uint32_t> dashes;
      for (std::size_t i = 0; i < part.size(); ++i)
        if (part[i] == '-') dashes.push_back(static_cast<std::uint32_t>(i));
      listed.scan(part, dashes);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      // The halves are searched apart, so a name split across the two scan calls must not count as
      // found.
      bool expected = text.substr(0, text.size() / 2).find(names[i]) != std::string::npos ||
                      text.substr(text.size() / 2).find(names[i]) != std::string::npos;
      ASSERT_EQ(m.found(i), expected) << names[i] << " round " << round;
      ASSERT_EQ(listed.found(i), expected) << names[i] << " round " << round;
    }
  }
}

}  // namespace
}  // namespace orbo::testing
