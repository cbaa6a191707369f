/*
 * Checks canonical_json and check_json against the project's tree parser and writer.
 * canonical_json must give the same compact, key-sorted text as to_compact_json, keep number
 * spellings as written, and let a later duplicate key win. Both functions must reject any text the
 * full parser rejects, including nesting deeper than 1000 levels. When given a JsonOutline, they
 * record the outer levels with offsets into the output. A seeded random-damage loop compares their
 * accept decision with json::accept on thousands of near-valid documents.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/canonical_json.h"
#include "store/collection_file.h"

namespace orbo {
namespace {

// Each input is compared with the tree writer's output, so key order, escapes and non-ASCII text
// must all come out as the writer would produce them.
TEST(CanonicalJson, WritesCompactSortedTextLikeTheTreeWriter) {
  const char* inputs[] = {
      R"({"sync":{"metaAt":0},"cds":[{"zeta":1,"Alpha":[true,false,null],"\u00e9":"x"}],"meta":{}})",
      " { \"b\" : [ 1 , -25 , 0.25 ] , \"a\" : { \"y\" : \"\\\"q\\\\\" , \"x\" : \"tab\\tnl\\n\\u0001\" } } ",
      R"({"k\u0065y":"\ud834\udd1e","key0":"\/"})",
      R"(["é", "日本", "😀", {"b":{"d":1,"c":2},"a":0}])",
      R"({})", R"([])", R"("s")", "0", "-0.5",
  };
  // SCOPED_TRACE names the failing input, since a single loop covers every case.
  for (const char* in : inputs) {
    SCOPED_TRACE(in);
    auto out = canonical_json(in);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, to_compact_json(json::parse(in)));
  }
}

TEST(CanonicalJson, KeepsNumbersAsWritten) {
  // Exponent case, the "+" sign and the trailing zero all survive, so numbers are copied as tokens
  // and not reformatted.
  EXPECT_EQ(*canonical_json("[ -2.5e+3, 1E2, 0.10 ]"), "[-2.5e+3,1E2,0.10]");
}

TEST(CanonicalJson, ALaterDuplicateKeyWins) {
  // The later "b" replaces the earlier one, and keys are still sorted afterwards.
  EXPECT_EQ(*canonical_json(R"({"b":1,"a":2,"b":3})"), R"({"a":2,"b":3})");
  EXPECT_EQ(*canonical_json(R"({"a":1,"\u0061":2})"), R"({"a":2})");
}

TEST(CanonicalJson, RefusesWhatIsNotJson) {
  // These cover truncated text, trailing commas, leading zeros, bad escapes, lone or mismatched
  // surrogates, malformed UTF-8 sequences, raw control characters, trailing garbage and 1001
  // nested arrays.
  const std::string bad[] = {
      "", "{", "[1,]", "{\"a\":1,}", "{'a':1}", "01", "1.", "-", "tru", "\"abc", "\"a\\x\"", "\"\\ud800\"",
      "\"\\udc00\"", "\"\\ud800\\u0041\"", "\"\xC3\"", "\"\xC0\x80\"", "\"\xED\xA0\x80\"", "\"\xF5\x80\x80\x80\"",
      "\"a\tb\"", "{} x", "NaN", std::string(1001, '[') + std::string(1001, ']'),
  };
  for (const auto& text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(canonical_json(text));
    EXPECT_FALSE(check_json(text));
  }
  // The depth limit is exact: 1000 nested arrays pass while 1001 fail.
  EXPECT_TRUE(canonical_json(std::string(1000, '[') + std::string(1000, ']')));
}

TEST(CanonicalJson, OutlinesTheOuterLevelsWithSpansInTheOutput) {
  JsonOutline outline;
  // The outline is filled from the sorted output, so its spans index into *out and not into the
  // input.
  auto out = canonical_json(R"({"z":1,"data":{"sync":{},"cds":[1,{"x":2}]},"\u0061":"s"})", &outline);
  ASSERT_TRUE(out);
  ASSERT_EQ(outline.type, JsonOutline::Type::Object);
  const auto* data = outline.find("data");
  ASSERT_TRUE(data);
  // begin and end are byte offsets into the output text, so a substring between them is the
  // member's canonical text.
  EXPECT_EQ(out->substr(data->begin, data->end - data->begin), R"({"cds":[1,{"x":2}],"sync":{}})");
  const auto* cds = data->find("cds");
  ASSERT_TRUE(cds);
  EXPECT_EQ(cds->type, JsonOutline::Type::Array);
  EXPECT_EQ(out->substr(cds->begin, cds->end - cds->begin), R"([1,{"x":2}])");
  EXPECT_EQ(cds->count, 2u);
  EXPECT_EQ(data->count, 2u);
  JsonOutline plain;
  ASSERT_TRUE(check_json(R"({"cds":[[],{},3,[4,5]],"cds":[]})", &plain));
  // The later empty "cds" replaces the four-element one, so count is 0.
  EXPECT_EQ(plain.find("cds")->count, 0u);  // the later key wins
  ASSERT_TRUE(check_json(R"({"cds":[[],{"a":[1,2,3]},3]})", &plain));
  EXPECT_EQ(outline.find("a")->type, JsonOutline::Type::String);
  EXPECT_EQ(outline.find("missing"), nullptr);
  EXPECT_EQ(plain.find("cds")->count, 3u);
}

TEST(CanonicalJson, CheckAgreesWithAFullParser) {
  std::vector<std::string> texts = {
      R"({"cds":[]})", "[]", "{}", " \t\r\n[ 1 , -0.5e+3 , true , false , null , \"x\" ] ", "0", "-0", "1E9", "\"\"",
      R"({"a":{"b":[{"c":"\u00e9\ud83d\ude00\n\/"}]}})", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"",
      "", " ", "{", "[", "]", "[1,]", "{\"a\":1,}", "{\"a\"}", "{a:1}", "[01]", "[1.]", "[.5]", "[1e]", "[-]", "[+1]",
      "tru", "nul", "[true false]", "{\"a\":1 \"b\":2}", "\"\\x\"", "\"\\u12\"", "\"\\ud800\"", "\"\\udc00\"",
      "\"\\ud800\\u0041\"", "\"a\tb\"", "\"\xC0\x80\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"\xE2\x82\"",
      "[1] [2]", "{\"cds\":[]}x", "[[[[[[]]]]]]", "[[[[[[]]]]]", "{\"a\":[}", "[\"a\":1]", "{,}", "[,1]", "nulls",
  };
  // Damaged copies of a document: dropped, doubled and replaced bytes.
  std::string doc = R"({"cds":[{"id":"d1","title":"Caf\u00e9 \u00e9","n":-12.5e3,"ok":true,"x":null,"a":[1,[2,{"b":"c"}]]}],"meta":{}})";
  // A fixed seed makes the 3000 damaged documents the same on every run.
  std::mt19937 rng(11);
  // These are JSON structural and token-start characters plus two non-ASCII bytes, so replacements
  // tend to give text that is only just valid or only just invalid.
  const char pool[] = "{}[],:\"\\ 0-.eEtfnu\x80\xC3";
  for (int i = 0; i < 3000; ++i) {
    std::string t = doc;
    // Each copy gets one to three edits, each chosen at random from deleting, doubling or
    // replacing a byte.
    for (int k = 0, edits = 1 + static_cast<int>(rng() % 3); k < edits; ++k) {
      std::size_t at = rng() % t.size();
      switch (rng() % 3) {
        case 0: t.erase(at, 1); break;
        // This inserts a second copy of the byte at `at`.
        case 1: t.insert(at, 1, t[at]); break;
        default: t[at] = pool[rng() % (sizeof pool - 1)];
      }
    }
    texts.push_back(t);
  }
  for (const auto& t : texts) {
    // Only the accept decision is compared here; output text is checked in the earlier tests.
    ASSERT_EQ(check_json(t).ok(), json::accept(t)) << t;
    ASSERT_EQ(canonical_json(t).ok(), json::accept(t)) << t;
  }
}

}  // namespace
}  // namespace orbo
