// The naming-text scan tells a whole backup from one cut short, looking at many bytes at once:
// generated backups of several pieces, full of quotes, backslash runs and brackets inside
// strings, must count whole, and cut anywhere (or followed by more than white space), not.
#include <random>

#include "store/naming_texts.h"
#include "test_support.h"

namespace orbo::testing {
namespace {

class NamingTextsTest : public DataHomeTest {
 protected:
  bool complete() {
    return scan_naming_texts(data(), 31, [](std::string_view) {}).complete;
  }
  // A JSON object of about `size` bytes whose strings hold escapes, brackets and backslash runs
  // of every length, so that they fall on every position of a 64-byte block.
  static std::string backup(std::mt19937& rng, std::size_t size) {
    static const char* bits[] = {"\\\"", "\\\\", "\\\\\\\"", "\\\\\\\\\\\"", "{", "}", "[", "]", "a", "é", "\\u005c", "\\/", " ", "-"};
    std::string t = R"({"cds":[)";
    for (int item = 0; t.size() < size; ++item) {
      t += item ? "," : "";
      t += R"({"id":"d)" + std::to_string(item) + R"(","notes":")";
      for (unsigned n = rng() % 40; n > 0; --n) t += bits[rng() % (sizeof bits / sizeof *bits)];
      t += R"(","works":[{"tracks":[[],{}]},")";
      t += std::string(rng() % 70, 'x');
      t += R"("],"n":{"a":{"b":[1,{"c":"}"}]}}})";
    }
    t += R"(],"meta":{"albums":[]}})";
    return t;
  }
};

TEST_F(NamingTextsTest, AWholeBackupCountsAndOneCutAnywhereDoesNot) {
  write(data() / "collection.json", R"({"cds":[]})");
  const auto file = data() / "backups" / "collection-2026-01-01.json";
  std::mt19937 rng(19);
  for (std::size_t size : {std::size_t(300), std::size_t(5000), std::size_t(600 * 1024)}) {
    SCOPED_TRACE(size);
    const std::string text = backup(rng, size);
    write(file, text);
    EXPECT_TRUE(complete());
    write(file, "\n " + text + " \r\n\t");
    EXPECT_TRUE(complete());
    for (const char* after : {"x", "}", "{}", " ]"}) {
      write(file, text + after);
      EXPECT_FALSE(complete()) << after;
    }
    // Cuts near the end (where the outermost object closes), at random, and on piece boundaries.
    std::vector<std::size_t> cuts = {0, 1, text.size() - 1, text.size() - 2, text.size() - 3};
    for (int i = 0; i < 40; ++i) cuts.push_back(rng() % text.size());
    for (std::size_t at = 256 * 1024; at < text.size(); at += 256 * 1024) cuts.insert(cuts.end(), {at - 1, at, at + 1});
    for (std::size_t cut : cuts) {
      write(file, text.substr(0, cut));
      EXPECT_FALSE(complete()) << "cut at " << cut;
    }
  }
}

TEST_F(NamingTextsTest, EveryWayOfLookingAtTheBytesFindsTheSameShapeAndDashes) {
  // The wide comparisons are chosen by the processor: each one this machine can run must agree
  // with a plain reading, in pieces of every size.
  std::mt19937 rng(23);
  const std::string text = backup(rng, 40000);
  std::vector<std::uint32_t> dashes;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '-') dashes.push_back(static_cast<std::uint32_t>(i));
  ASSERT_GT(dashes.size(), 100u);
  struct Case {
    std::string text;
    bool whole;
  };
  std::vector<Case> cases = {{text, true}, {"  " + text + "\n", true}, {text + "-", false}, {text + "}", false}};
  for (std::size_t cut : {std::size_t(1), std::size_t(64), text.size() / 3, text.size() - 1}) cases.push_back({text.substr(0, cut), false});
  for (int way : naming_detail::ways()) {
    for (std::size_t piece : {std::size_t(7), std::size_t(64), std::size_t(1000), std::size_t(256 * 1024)}) {
      for (const auto& c : cases) {
        SCOPED_TRACE("way " + std::to_string(way) + ", pieces of " + std::to_string(piece) + ", " + std::to_string(c.text.size()) + " bytes");
        const auto got = naming_detail::check_text(c.text, piece, way);
        EXPECT_EQ(got.whole, c.whole);
        if (c.text == text) EXPECT_EQ(got.dashes, dashes);
      }
    }
  }
}

}  // namespace
}  // namespace orbo::testing
