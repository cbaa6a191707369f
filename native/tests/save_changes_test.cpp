// save_changes: a change applied to the document last read or written, written whole and safely.
#include "test_support.h"

#include <xxhash.h>

namespace orbo::testing {
namespace {

// Each test starts from doc saved whole by save_data; file() is the collection and previous() the
// copy of the text it held before the last write.
class SaveChangesTest : public DataHomeTest {
 protected:
  stdfs::path file() const { return data() / "collection.json"; }
  stdfs::path previous() const { return data() / "collection.backup.json"; }

  // The document the page holds, saved whole first.
  json doc = json::parse(R"({
    "cds":[{"id":"d3","title":"C","works":[{"title":"W","tracks":[]}]},{"id":"d2","title":"B"},{"id":"d1","title":"A","addedAt":1}],
    "meta":{"albums":[],"order":{"all":[],"music":[]},"playlists":[],"settings":{"lang":"ja"}},
    "sync":{"account":"","deleted":{},"metaAt":0}})");

  void SetUp() override {
    DataHomeTest::SetUp();
    ASSERT_TRUE(call("save_data", {{"data", doc}}).ok());
  }

  // count is the number of items the collection holds once the change is applied: 3 items with one
  // removed and one added stays 3, one appended makes 4.
  static json change(json put, json removed, std::size_t count) {
    return {{"put", std::move(put)}, {"removed", std::move(removed)}, {"count", count}};
  }
};

// Steps run in order on the same file, each change building on the last, while expected receives
// the same edits by hand.
TEST_F(SaveChangesTest, AppliesChangesAsAWholeSaveWouldWriteThem) {
  // Each step: the change, and the same step done on the whole document.
  struct Step {
    const char* name;
    json change;
    std::function<void(json&)> same;
  };
  const Step steps[] = {
      {"replace one", change(json::parse(R"([{"title":"B2","id":"d2","updatedAt":5}])"), json::array(), 3),
       [](json& d) { d["cds"][1] = json::parse(R"({"id":"d2","title":"B2","updatedAt":5})"); }},
      {"add in front, remove one, new meta and sync",
       [] {
         json c = change(json::parse(R"([{"id":"d9","title":"N"}])"), {"d3"}, 3);
         // front says how many of the put items go before the others; put items not already
         // present and not in front are appended, as the third step shows.
         c["front"] = 1;
         c["meta"] = json::parse(R"({"albums":[],"order":{"all":[],"music":[]},"playlists":[],"settings":{"lang":"en"}})");
         c["sync"] = json::parse(R"({"account":"","deleted":{"d3":7},"metaAt":7})");
         return c;
       }(),
       [](json& d) {
         // d3 sits at index 0, so after this step the items are d9, d2, d1.
         d["cds"].erase(0);
         d["cds"].insert(d["cds"].begin(), json::parse(R"({"id":"d9","title":"N"})"));
         d["meta"]["settings"]["lang"] = "en";
         d["sync"] = json::parse(R"({"account":"","deleted":{"d3":7},"metaAt":7})");
       }},
      {"append at the end", change(json::parse(R"([{"id":"d8","title":"E"}])"), json::array(), 4),
       [](json& d) { d["cds"].push_back(json::parse(R"({"id":"d8","title":"E"})")); }},
      {"reorder",
       [] {
         json c = change(json::array(), json::array(), 4);
         // Names every item once in the new order; the count of 4 covers d8 added in the step
         // before.
         c["order"] = {"d1", "d2", "d8", "d9"};
         return c;
       }(),
       [](json& d) {
         json byId;
         // Rebuilds the list through an id map so the expected order comes from the names alone.
         for (auto& c : d["cds"]) byId[c["id"].get<std::string>()] = c;
         d["cds"] = {byId["d1"], byId["d2"], byId["d8"], byId["d9"]};
       }},
  };
  json expected = doc;
  std::string revision;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // Kept to check that the previous copy then holds exactly the text this step replaced.
    std::string before = read(file());
    json args = step.change;
    // The first change carries no base; each later one carries the revision the previous call
    // returned.
    if (!revision.empty()) args["base"] = revision;
    Reply r = call("save_changes", args);
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_TRUE(r.value["revision"].is_string());
    revision = r.value["revision"];
    step.same(expected);
    // The file must match a whole save: compact text, no escaping of characters beyond ASCII, and
    // strict handling of invalid UTF-8.
    EXPECT_EQ(read(file()), expected.dump(-1, ' ', false, json::error_handler_t::strict));
    // Every write moves the text it replaces to the previous copy.
    EXPECT_EQ(read(previous()), before);
  }
  EXPECT_EQ(call("load_data").value, expected);
}

// 3000 items of 1500-character titles give about 4.5 MB of text.
TEST_F(SaveChangesTest, ALargeDocumentIsWrittenWholeAndKnownAgainByItsText) {
  // More items than one gathered write takes, and a text of several megabytes.
  json big = doc;
  big["cds"] = json::array();
  for (int i = 0; i < 3000; ++i)
    big["cds"].push_back({{"id", "i" + std::to_string(i)}, {"title", std::string(1500, static_cast<char>('a' + i % 26))}});
  ASSERT_TRUE(call("save_data", {{"data", big}}).ok());
  json put = json::array({{{"id", "i1500"}, {"title", "changed"}}});
  Reply r = call("save_changes", change(put, json::array(), 3000));
  ASSERT_TRUE(r.ok()) << r.error;
  // Items were pushed in order, so index 1500 is i1500 and the count of 3000 is unchanged.
  big["cds"][1500] = put[0];
  const std::string text = read(file());
  EXPECT_EQ(text, big.dump(-1, ' ', false, json::error_handler_t::strict));
  // The text on disk is the one the store knows (its hash): it is not read and checked again.
  EXPECT_TRUE(ctx.collection.checked(text));
  json next = change(json::array({{{"id", "i0"}, {"title", "again"}}}), json::array(), 3000);
  // A second change on top of the first shows the written text is accepted as the base without
  // being read again.
  next["base"] = r.value["revision"];
  EXPECT_TRUE(call("save_changes", next).ok());
}

TEST_F(SaveChangesTest, PreparingMakesReadyForTheFileLastWrittenOnly) {
  // Documents are known by the 64-bit XXH3 hash of their text.
  const auto hash = [](const std::string& text) { return static_cast<std::uint64_t>(XXH3_64bits(text.data(), text.size())); };
  const std::string text = read(file());
  // After SetUp's save_data nothing is held yet; prepare_changes is what reads the file and holds
  // it under its hash.
  ASSERT_FALSE(ctx.doc_cache.holds(hash(text)));
  ASSERT_TRUE(call("prepare_changes").ok());
  EXPECT_TRUE(ctx.doc_cache.holds(hash(text)));
  // Written behind the host's back: nothing is made ready for it, and the next change is refused.
  const std::string other = R"({"cds":[{"id":"d1","title":"written elsewhere"}]})";
  write(file(), other);
  ASSERT_TRUE(call("prepare_changes").ok());
  EXPECT_FALSE(ctx.doc_cache.holds(hash(other)));
  // With the on-disk text unknown, the change is refused even though it changes nothing.
  EXPECT_EQ(call("save_changes", change(json::array(), json::array(), 1)).error, "collection_changed");
  EXPECT_EQ(read(file()), other);
}

TEST_F(SaveChangesTest, AFileChangedBehindItsBackIsReportedAndLeftAlone) {
  // First a good change, so a previous copy exists to check afterwards.
  ASSERT_TRUE(call("save_changes", change(json::parse(R"([{"id":"d1","title":"A2"}])"), json::array(), 3)).ok());
  const std::string other = R"({"cds":[{"id":"d1","title":"written elsewhere"}]})";
  write(file(), other);
  std::string prev = read(previous());
  EXPECT_EQ(call("save_changes", change(json::parse(R"([{"id":"d1","title":"A3"}])"), json::array(), 1)).error, "collection_changed");
  EXPECT_EQ(read(file()), other);
  // A refused change neither writes the file nor moves it to the previous copy.
  EXPECT_EQ(read(previous()), prev);
  // The page then saves the whole document, and changes work again on top of it.
  ASSERT_TRUE(call("save_data", {{"data", doc}}).ok());
  EXPECT_TRUE(call("save_changes", change(json::parse(R"([{"id":"d1","title":"A4"}])"), json::array(), 3)).ok());
  // d1 is third in doc, hence index 2.
  EXPECT_EQ(call("load_data").value["cds"][2]["title"], "A4");
}

TEST_F(SaveChangesTest, NoDocumentYetOrAnOldRevisionIsReported) {
  // With no base, the change applies to the text SetUp wrote, which the store already knows.
  Reply first = call("save_changes", change(json::array(), json::array(), 3));
  ASSERT_TRUE(first.ok()) << first.error;
  json stale = change(json::array(), json::array(), 3);
  // A revision the store never returned is refused the same way as a changed file.
  stale["base"] = "0123456789abcdef";
  EXPECT_EQ(call("save_changes", stale).error, "collection_changed");

  // A fresh installation: no file, nothing read.
  stdfs::remove(file());
  AppContext fresh;
  // A new context with no file has read nothing, so even an empty change with count 0 is refused
  // rather than creating the file.
  Reply none = invoke(command_table(), fresh, "save_changes", change(json::array(), json::array(), 0));
  EXPECT_EQ(none.error, "collection_changed");
  EXPECT_FALSE(stdfs::exists(file()));
}

TEST_F(SaveChangesTest, RefusalsLeaveTheFileUntouched) {
  const std::string before = read(file());
  // A missing previous copy is compared as an empty string.
  const std::string prev = stdfs::exists(previous()) ? read(previous()) : "";
  struct Case {
    const char* name;
    json args;
    const char* error;
  };
  auto withOrder = [](json order, std::size_t count) {
    json c = change(json::array(), json::array(), count);
    c["order"] = std::move(order);
    return c;
  };
  json tooFront = change(json::parse(R"([{"id":"d7","title":"X"}])"), json::array(), 4);
  tooFront["front"] = 2;
  json badMeta = change(json::array(), json::array(), 3);
  badMeta["meta"] = json::array();
  // Shape errors are checked as the arguments are read; counts, ids and orders that do not fit the
  // held document give collection_changed.
  const Case cases[] = {
      {"an item without an id", change(json::parse(R"([{"title":"X"}])"), json::array(), 4), "The collection is not in the expected shape."},
      {"an id that is a number", change(json::parse(R"([{"id":7}])"), json::array(), 4), "The collection is not in the expected shape."},
      {"an item that is not an object", change(json::parse(R"([5])"), json::array(), 4), "The collection is not in the expected shape."},
      {"a removed id that is not a text", change(json::array(), {1}, 2), "The collection is not in the expected shape."},
      {"more in front than added", tooFront, "The collection is not in the expected shape."},
      {"meta that is not an object", badMeta, "The collection is not in the expected shape."},
      {"a count that differs", change(json::array(), json::array(), 5), "collection_changed"},
      {"removing an id not there", change(json::array(), {"d5"}, 2), "collection_changed"},
      {"the same id twice", change(json::parse(R"([{"id":"d7"},{"id":"d7"}])"), json::array(), 4), "collection_changed"},
      {"an order missing an item", withOrder({"d1", "d2"}, 3), "collection_changed"},
      {"an order naming one twice", withOrder({"d1", "d1", "d2"}, 3), "collection_changed"},
      {"missing arguments", json::object(), "invalid args `put` for command `save_changes`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reply r = call("save_changes", c.args);
    EXPECT_FALSE(r.ok());
    // Only the start of the message is compared, so the argument error may carry more text.
    EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
    EXPECT_EQ(read(file()), before);
    EXPECT_EQ(stdfs::exists(previous()) ? read(previous()) : "", prev);
  }
  // An unreadable file is refused as by save_data, and items without distinct ids fall back.
  write(file(), R"({"cds":5})");
  // The collection on disk is not an array of items, so the change is refused before anything is
  // written.
  EXPECT_EQ(call("save_changes", change(json::array(), json::array(), 0)).error, "collection_unreadable");
  EXPECT_EQ(read(file()), R"({"cds":5})");
  write(file(), R"({"cds":[],"meta":{}})");
  ASSERT_TRUE(call("save_data", {{"data", json::parse(R"({"cds":[{"id":"x"},{"id":"x"}],"meta":{},"sync":{}})")}}).ok());
  // The count of 2 fits, so the refusal comes from the repeated id "x".
  EXPECT_EQ(call("save_changes", change(json::array(), json::array(), 2)).error, "collection_changed");
}

}  // namespace
}  // namespace orbo::testing
