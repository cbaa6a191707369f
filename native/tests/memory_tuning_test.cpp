#ifdef ORBO_WITH_SHELL
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "shell/memory_tuning.h"

namespace orbo {
namespace {

TEST(AsciiJson, WritesEveryCharacterBeyondAsciiAsAnEscape) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"{\"title\":\"Abc 12\"}", "{\"title\":\"Abc 12\"}"},
      {"\"caf\xc3\xa9\"", "\"caf\\u00e9\""},
      {"\"\xe5\xbe\x81 \xc2\xb7\"", "\"\\u5f81 \\u00b7\""},
      {"\"\xf0\x9f\x98\x80\"", "\"\\ud83d\\ude00\""},  // beyond the first plane: a surrogate pair
      {"\"a\\\"\xc3\xa9\\\\\"", "\"a\\\"\\u00e9\\\\\""},  // escapes already there stay as they are
      // Bytes that are not UTF-8 (stray, cut short, overlong, a surrogate) are kept as they are.
      {"\"\xff\"", "\"\xff\""},
      {"\"\xe5\xbe\"", "\"\xe5\xbe\""},
      {"\"\xc0\xaf\"", "\"\xc0\xaf\""},
      {"\"\xed\xa0\x80\"", "\"\xed\xa0\x80\""},
  };
  for (const auto& c : cases) EXPECT_EQ(ascii_json(c.in), c.out) << c.in;
}

TEST(AsciiJson, ParsesToTheSameDocument) {
  const std::string text =
      "{\"cds\":[{\"id\":\"a1\",\"title\":\"Sinfonie Nr. 9 \xe2\x80\x93 \xe7\xac\xac\xe4\xb9\x9d\",\"notes\":\"\xf0\x9d\x84\x9e \xc3\x9f\"}],"
      "\"meta\":{\"k\xc3\xa9y\":[1,2.5,null,true]}}";
  const std::string ascii = ascii_json(text);
  for (unsigned char c : ascii) EXPECT_LT(c, 0x80);
  EXPECT_EQ(nlohmann::json::parse(ascii), nlohmann::json::parse(text));
}

TEST(PageJson, KeepsAnAsciiBodyAndReplacesAnotherOne) {
  GBytes* ascii = g_bytes_new("{\"a\":1}", 7);
  EXPECT_EQ(page_json(ascii), ascii);  // the same buffer, the reference handed back
  g_bytes_unref(ascii);

  const std::string wide = "{\"a\":\"\xc3\xa9\"}";
  GBytes* body = g_bytes_new(wide.data(), wide.size());
  GBytes* out = page_json(body);
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(out, &size));
  EXPECT_EQ(std::string(data, size), "{\"a\":\"\\u00e9\"}");
  g_bytes_unref(out);
}

}  // namespace
}  // namespace orbo
#endif
