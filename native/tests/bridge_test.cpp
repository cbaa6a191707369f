/*
 * Checks the command bridge. Unknown commands and bad arguments are refused before any handler
 * runs, and argument types are checked against flags that can be combined. A null argument object
 * is taken as empty, and answers are made valid UTF-8 when turned into text. A handler that throws
 * becomes a fixed error message.
 */
#include "test_support.h"

namespace orbo::testing {
namespace {

class BridgeTest : public DataHomeTest {};

TEST_F(BridgeTest, RefusesCallsBeforeTheCommandRuns) {
  struct Case {
    const char* name;
    json args;
    const char* expected;
  };
  const Case cases[] = {
      {"drop_everything", json::object(), "Command drop_everything not found"},
      {"save_data", json::object(), "invalid args `data` for command `save_data`: missing required key data"},
      {"save_data", json::array(), "The arguments of save_data must be an object."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reply r = call(c.name, c.args);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error, c.expected);
  }
  // Nothing ran: not even the data folder was made.
  EXPECT_FALSE(stdfs::exists(data()));
}

TEST_F(BridgeTest, ChecksArgumentTypes) {
  CommandTable t;
  int runs = 0;
  // The flags combine with |, so backup may be a string or null.
  t.add({"probe", {{"name", argtype::String}, {"backup", argtype::String | argtype::Null}}, [&](const json&, AppContext&) {
           ++runs;
           return Reply::none();
         }});
  EXPECT_TRUE(invoke(t, ctx, "probe", {{"name", "x"}, {"backup", nullptr}}).ok());
  EXPECT_TRUE(invoke(t, ctx, "probe", {{"name", "x"}, {"backup", "b"}}).ok());
  EXPECT_EQ(invoke(t, ctx, "probe", {{"name", 5}, {"backup", nullptr}}).error,
            "invalid args `name` for command `probe`: wrong type");
  // Refused even though null is allowed: an absent key is not a null value.
  EXPECT_FALSE(invoke(t, ctx, "probe", {{"name", "x"}}).ok());
  EXPECT_FALSE(invoke(t, ctx, "probe", nullptr).ok());
  // Only the two well-formed calls reached the handler.
  EXPECT_EQ(runs, 2);
}

TEST_F(BridgeTest, MissingArgumentObjectCountsAsEmptyAndNoneBecomesNull) {
  Reply r = call("load_data", nullptr);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value["cds"], json::array());
  Reply s = call("save_data", {{"data", {{"cds", json::array()}}}});
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(s.value.is_null());
}

TEST_F(BridgeTest, AnswersWithBytesThatAreNotUtf8StillReachThePage) {
  Reply r = Reply::of(json::array({{{"name", std::string("Caf\xE9.flac")}}}));
  // The lone byte is not valid UTF-8, so text() puts the three-byte encoding of U+FFFD in its
  // place rather than failing.
  EXPECT_EQ(r.text(), "[{\"name\":\"Caf\xEF\xBF\xBD.flac\"}]");
}

TEST_F(BridgeTest, AFailingCommandAnswersTextAndTheProcessGoesOn) {
  CommandTable t;
  t.add({"boom", {}, [](const json&, AppContext&) -> Reply { throw std::logic_error("fault"); }});
  Reply r = invoke(t, ctx, "boom", nullptr);
  // The exception's own message stays out of the answer.
  EXPECT_EQ(r.error, "The command boom failed.");
}

}  // namespace
}  // namespace orbo::testing
