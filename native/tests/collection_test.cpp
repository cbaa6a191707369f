/*
 * Drives the load_data and save_data commands through the fixture's call, which answers with a
 * Reply holding either a value or an error, against a data folder under a test home directory. The
 * store keeps collection.json, a previous copy in collection.backup.json and dated copies in a
 * backups folder, and every test checks which of these files exist and what bytes they hold after
 * each command. The shared context ctx carries the collection store with its lock, its
 * daily-backup and before-write hooks and the list of pending covers, so tests set up failures by
 * installing hooks or by holding the lock.
 */
#include <set>
#include <stdexcept>
#include <vector>

#include "store/collection_file.h"
#include "test_support.h"

namespace orbo::testing {
namespace {

// Adds the two paths the collection store writes inside the fixture's data folder.
class CollectionTest : public DataHomeTest {
 protected:
  stdfs::path file() const { return data() / "collection.json"; }
  stdfs::path previous() const { return data() / "collection.backup.json"; }
};

// A first load on a new home needs a folder to work in, but must not write a file until something
// is saved.
TEST_F(CollectionTest, MissingFileLoadsEmptyCollectionAndCreatesNothing) {
  Reply r = call("load_data");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.value, json::parse(R"({"cds":[]})"));
  EXPECT_TRUE(stdfs::is_directory(data()));
  EXPECT_FALSE(stdfs::exists(file()));
}

// An older collection under home()/ZEM is copied in only when no current file exists; after the
// first load the copy wins, so the rewrite at the next step has no effect.
TEST_F(CollectionTest, OlderCollectionIsCopiedOnceAndNeverOverwritesTheCurrentFile) {
  write(home() / "ZEM" / "collection.json", R"({"cds":[{"id":"old"}],"meta":{}})");
  Reply first = call("load_data");
  ASSERT_TRUE(first.ok()) << first.error;
  EXPECT_EQ(first.value["cds"][0]["id"], "old");
  EXPECT_TRUE(stdfs::exists(file()));
  EXPECT_TRUE(stdfs::exists(home() / "ZEM" / "collection.json"));

  write(home() / "ZEM" / "collection.json", R"({"cds":[{"id":"changed"}]})");
  Reply later = call("load_data");
  EXPECT_EQ(later.value["cds"][0]["id"], "old");
  // No stray temporary file is left behind by the copy.
  for (const auto& e : stdfs::directory_iterator(data())) EXPECT_EQ(e.path().extension(), ".json") << e.path();
}

// Each text is either not JSON, empty, not an object, or an object whose cds is not an array. Both
// commands must refuse it with the same code, keep the exact bytes, and make no previous copy, so
// an unreadable file is never pushed aside by a save.
TEST_F(CollectionTest, UnreadableFilesAreRefusedAndLeftByteForByte) {
  const char* cases[] = {R"({"cds":5})", R"({"cds":{}})", R"([{"cds":[]}])", R"({"meta":{}})", "{\"cds\":[", ""};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    write(file(), text);
    Reply load = call("load_data");
    EXPECT_EQ(load.error, "collection_unreadable");
    Reply save = call("save_data", {{"data", {{"cds", json::array()}}}});
    EXPECT_EQ(save.error, "collection_unreadable");
    EXPECT_EQ(read(file()), text);
    EXPECT_FALSE(stdfs::exists(previous()));
  }
}

// A directory at the file's path is reported with the same code as bad text, for load and for save
// alike.
TEST_F(CollectionTest, FolderInPlaceOfTheFileIsUnreadable) {
  stdfs::create_directories(file());
  EXPECT_EQ(call("load_data").error, "collection_unreadable");
  EXPECT_EQ(call("save_data", {{"data", {{"cds", json::array()}}}}).error, "collection_unreadable");
}

// A shape error in the document being saved gets its own message, unlike the collection_unreadable
// code for a bad file on disk, and it is checked before anything is copied or written.
TEST_F(CollectionTest, SaveRefusesADocumentOutOfShapeAndChangesNothing) {
  write(file(), R"({"cds":[]})");
  for (json bad : {json::parse(R"({"meta":{}})"), json::parse(R"({"cds":"x"})"), json::array(), json(nullptr)}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_EQ(call("save_data", {{"data", bad}}).error, "The collection is not in the expected shape.");
  }
  EXPECT_EQ(read(file()), R"({"cds":[]})");
  EXPECT_FALSE(stdfs::exists(previous()));
}

// Saves go through the store's write path: the old file text becomes the previous copy, and the
// new text is compact JSON with object keys sorted.
TEST_F(CollectionTest, SavesAreCompactSortedAndKeepThePreviousCopy) {
  // First save on a fresh installation: no previous copy.
  Reply first = call("save_data", {{"data", json::parse(R"({"cds":[{"title":"A","id":"d1"}]})")}});
  ASSERT_TRUE(first.ok()) << first.error;
  // A successful save answers with a null value.
  EXPECT_TRUE(first.value.is_null());
  EXPECT_FALSE(stdfs::exists(previous()));
  EXPECT_FALSE(stdfs::exists(data() / "backups"));
  std::string afterFirst = read(file());

  // Keys arrive as sync, cds, meta and nested out of order; they are written in byte order.
  json doc = json::object();
  // In byte order Alpha sorts before works and zeta because uppercase letters come before
  // lowercase ones, and the key é sorts last because its first UTF-8 byte, 0xC3, is above every
  // ASCII byte.
  doc["sync"] = {{"metaAt", 0}, {"deleted", json::object()}, {"account", ""}};
  doc["cds"] = json::parse(R"([{"zeta":1,"Alpha":2,"\u00e9":3,"works":[{"tracks":[],"title":"W"}]}])");
  doc["meta"] = json::parse(R"({"settings":{"lang":"ja"},"albums":[]})");
  ASSERT_TRUE(call("save_data", {{"data", doc}}).ok());
  // The previous copy is the exact text of the file before this save, not a copy written again.
  EXPECT_EQ(read(previous()), afterFirst);
  EXPECT_EQ(read(file()),
            "{\"cds\":[{\"Alpha\":2,\"works\":[{\"title\":\"W\",\"tracks\":[]}],\"zeta\":1,\"\xC3\xA9\":3}],"
            "\"meta\":{\"albums\":[],\"settings\":{\"lang\":\"ja\"}},"
            "\"sync\":{\"account\":\"\",\"deleted\":{},\"metaAt\":0}}");
  Reply loaded = call("load_data");
  // Comparing parsed JSON ignores key order, so this checks that the sorted text loads back into
  // the same document.
  EXPECT_EQ(loaded.value, doc);
  // No temporary file is left.
  std::set<std::string> names;
  for (const auto& e : stdfs::directory_iterator(data())) names.insert(e.path().filename().string());
  // The second save made the backups folder, so only the two collection files are expected beside
  // it.
  names.erase("backups");
  EXPECT_EQ(names, (std::set<std::string>{"collection.json", "collection.backup.json"}));
}

// Load returns the whole object, so keys beyond cds and meta reach the caller unchanged.
TEST_F(CollectionTest, ExtraTopLevelKeysAreReturnedByLoad) {
  write(file(), R"({"cds":[],"other":{"k":1}})");
  EXPECT_EQ(call("load_data").value["other"]["k"], 1);
}

// A save first checks the file it is about to replace; here a text whose cds is a number blocks it
// and stays as written.
TEST_F(CollectionTest, ChangedFileIsCheckedAgainBeforeTheNextSave) {
  // The reader remembers the text it last saw; a file replaced behind its back is read afresh.
  ASSERT_TRUE(call("save_data", {{"data", {{"cds", json::array()}}}}).ok());
  write(file(), R"({"cds":7})");
  EXPECT_EQ(call("save_data", {{"data", {{"cds", json::array()}}}}).error, "collection_unreadable");
  EXPECT_EQ(read(file()), R"({"cds":7})");
}

// While the file on disk is the one the store last wrote, a save can skip parsing it, but the old
// text is still needed for the previous copy and the first backup of the day.
TEST_F(CollectionTest, FileUnchangedSinceItsSaveIsNotReadAgainButStillBackedUp) {
  ASSERT_TRUE(call("save_data", {{"data", json::parse(R"({"cds":[1]})")}}).ok());
  ASSERT_TRUE(call("save_data", {{"data", json::parse(R"({"cds":[2]})")}}).ok());
  EXPECT_EQ(read(previous()), R"({"cds":[1]})");
  // The day's first backup asks for the old text, which is read only then.
  std::vector<std::string> daily;
  // Exactly one dated backup, holding the first save's text: the second save on the same day adds
  // none.
  for (const auto& e : stdfs::directory_iterator(data() / "backups")) daily.push_back(read(e.path()));
  EXPECT_EQ(daily, std::vector<std::string>{R"({"cds":[1]})"});

  // Replaced by renaming (same size): another file, read and checked afresh.
  auto replace = [&](const std::string& text) {
    write(data() / "incoming.tmp", text);
    stdfs::rename(data() / "incoming.tmp", file());
  };
  replace(R"({"cds":[3]})");
  ASSERT_TRUE(call("save_data", {{"data", json::parse(R"({"cds":[4]})")}}).ok());
  // The replaced text was valid, so the save goes ahead and the previous copy holds the replacing
  // text.
  EXPECT_EQ(read(previous()), R"({"cds":[3]})");
  replace(R"({"cds":{7}})");
  // The replaced text is not JSON, so the save is refused and neither the file nor the previous
  // copy changes.
  EXPECT_EQ(call("save_data", {{"data", json::parse(R"({"cds":[5]})")}}).error, "collection_unreadable");
  EXPECT_EQ(read(file()), R"({"cds":{7}})");
  EXPECT_EQ(read(previous()), R"({"cds":[3]})");
}

// The previous copy is made before the new text is written; when it cannot be made the save stops
// and the current file keeps its old bytes.
TEST_F(CollectionTest, FailedPreviousCopyAbortsTheSave) {
  write(file(), R"({"cds":[]})");
  // A non-empty folder at the previous copy's path makes that copy fail.
  stdfs::create_directories(previous() / "blocker");  // a folder cannot be replaced by a file
  EXPECT_EQ(call("save_data", {{"data", json::parse(R"({"cds":[1]})")}}).error, "Could not preserve the previous save.");
  EXPECT_EQ(read(file()), R"({"cds":[]})");
}

// Bytes that are not valid UTF-8 cannot be written as JSON text, so the save fails with the
// general message and no file is created.
TEST_F(CollectionTest, InvalidTextCannotBeSaved) {
  json doc = {{"cds", json::array({std::string("\xFF\xFE")})}};
  EXPECT_EQ(call("save_data", {{"data", doc}}).error, "Could not save the collection.");
  EXPECT_FALSE(stdfs::exists(file()));
  // Lone surrogates as the page would send them are refused the same way.
  Reply r = invoke_text(command_table(), ctx, "save_data", R"({"data":{"cds":["\ud800"]}})");
  EXPECT_EQ(r.error, "Could not save the collection.");
  EXPECT_FALSE(stdfs::exists(file()));
}

// A plain file blocks the creation of the data folder; the error must begin with data()'s path and
// go on with the reason after the colon.
TEST_F(CollectionTest, DataFolderThatCannotBeCreatedIsReported) {
  write(home() / "com.zem.collection", "a file where the folder belongs");
  Reply r = call("load_data");
  EXPECT_EQ(r.error.rfind("Could not create " + data().string() + ": ", 0), 0u) << r.error;
}

// The guard is dropped while an exception unwinds through it, which the store treats as a broken
// lock: later loads and saves fail with general messages and nothing is written.
TEST_F(CollectionTest, BrokenLockFailsLoadAndSaveUntilRestart) {
  try {
    auto guard = ctx.collection.lock().acquire();
    ASSERT_TRUE(guard);
    throw std::runtime_error("a fault while holding the lock");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(call("load_data").error, "Could not load the collection.");
  EXPECT_EQ(call("save_data", {{"data", {{"cds", json::array()}}}}).error, "Could not save the collection.");
  EXPECT_FALSE(stdfs::exists(file()));
  // A fresh process (a new context) works again.
  AppContext fresh;
  EXPECT_TRUE(invoke(command_table(), fresh, "load_data", nullptr).ok());
}

// The daily-backup hook throws on each save, yet both saves succeed and the file holds the second
// document.
TEST_F(CollectionTest, DailyBackupHookFailureNeverFailsTheSave) {
  ctx.collection.set_daily_backup_hook([](const stdfs::path&, const CollectionStore::CurrentBytes&) { throw std::runtime_error("disk full"); });
  ASSERT_TRUE(call("save_data", {{"data", {{"cds", json::array()}}}}).ok());
  ASSERT_TRUE(call("save_data", {{"data", json::parse(R"({"cds":[1]})")}}).ok());
  EXPECT_EQ(read(file()), R"({"cds":[1]})");
}

}  // namespace
}  // namespace orbo::testing

namespace orbo::testing {
namespace {

// Files listed as pending are flushed before the collection is written; a listed file that no
// longer exists is skipped, and an error from the before-write hook fails the save and leaves the
// file as it was.
TEST_F(CollectionTest, FlushesOwedByNamedFilesComeFirstAndTheirFailureFailsTheSave) {
  ASSERT_TRUE(call("save_data", {{"data", {{"cds", json::array()}}}}).ok());
  // A cover saved through the command is flushed by the next collection save; one that vanished
  // meanwhile needs nothing.
  Reply cover = call("save_cover", {{"data", "data:image/png;base64,iVBORw0KGgo="}});
  ASSERT_TRUE(cover.ok()) << cover.error;
  // This path was never written, so its flush has nothing to do and must not fail the save.
  ctx.pending_covers.add(data() / "covers" / "gone.png");
  EXPECT_TRUE(call("save_data", {{"data", json::parse(R"({"cds":[1]})")}}).ok());

  // The hook's error stands in for a flush that fails, so the collection file keeps the text from
  // the save before.
  ctx.collection.set_before_write_hook([] { return Status(err("disk error")); });
  EXPECT_EQ(call("save_data", {{"data", json::parse(R"({"cds":[2]})")}}).error, "Could not save the collection.");
  EXPECT_EQ(read(file()), R"({"cds":[1]})");
}

}  // namespace
}  // namespace orbo::testing
