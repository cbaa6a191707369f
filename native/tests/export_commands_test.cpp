// save_export: the person picks the place, the file is written safely there.
#include <memory>

#include "audio/dialogs.h"
#include "test_support.h"

namespace orbo::testing {
namespace {

// Each test gets scripted dialog answers wired into ctx, so that call() asks them instead of a
// person, and an empty Documents folder under the test home to save into.
class SaveExportTest : public DataHomeTest {
 protected:
  void SetUp() override {
    DataHomeTest::SetUp();
    dialogs = std::make_shared<ScriptedDialogs>();
    ctx.dialogs = dialogs;
    out = home() / "Documents";
    stdfs::create_directories(out);
  }
  // Queues one picker answer naming a single path; a save that reaches the dialog takes the next
  // queued answer.
  void answer(const std::string& path) { dialogs->push(json{{"paths", {path}}}.dump()); }
  Reply save(const std::string& name, const std::string& data) { return call("save_export", {{"name", name}, {"data", data}}); }

  std::shared_ptr<ScriptedDialogs> dialogs;
  stdfs::path out;
};

TEST_F(SaveExportTest, WritesTheChosenFileAndReplacesAnOldOne) {
  const auto target = out / "my export.csv";
  // An existing file is written first so the test shows it is replaced, and the reply carries the
  // chosen path rather than the suggested name.
  write(target, "old");
  answer(target.string());
  // The data mixes leading non-ASCII bytes, quotes and a CRLF, so the byte-for-byte comparison
  // below catches any rewriting of the text.
  const std::string csv = "\xEF\xBB\xBF\"Title\"\r\n\"'=1+1\"";
  Reply r = save("orbo-collection.csv", csv);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.value, target.string());
  EXPECT_EQ(read(target), csv);
  // Nothing but the file is left in the folder.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(out)) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(SaveExportTest, CancellingWritesNothingAndAnswersNull) {
  dialogs->push(R"({"cancel": true})");
  Reply r = save("orbo-collection.json", "{}");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value.is_null());
  EXPECT_TRUE(stdfs::is_empty(out));
}

TEST_F(SaveExportTest, RefusesOtherNamesBeforeAskingAnything) {
  // Only the exact export names pass; a different base name, a path step before or after the name,
  // an empty name and another extension all get the same message.
  for (const char* name : {"collection.json", "../orbo-collection.json", "orbo-collection.json/..", "", "orbo-collection.exe"}) {
    EXPECT_EQ(save(name, "x").error, "That is not an export file name.") << name;
  }
  // No queued answer was used, so the name is checked before the picker opens.
  EXPECT_EQ(dialogs->used(), 0u);
}

TEST_F(SaveExportTest, ReportsAPlaceThatCannotBeWritten) {
  // A network location, a missing folder and a folder itself each fail, the last two with the
  // system's error text and number, and none of them leaves a file behind.
  answer("smb://server/share/orbo-collection.json");
  EXPECT_EQ(save("orbo-collection.json", "{}").error, "Choose a local file.");
  answer((out / "missing" / "orbo-collection.json").string());
  EXPECT_EQ(save("orbo-collection.json", "{}").error, "Could not save the export: No such file or directory (os error 2)");
  answer(out.string());
  EXPECT_EQ(save("orbo-collection.json", "{}").error, "Could not save the export: Is a directory (os error 21)");
  EXPECT_TRUE(stdfs::is_empty(out));
}

TEST_F(SaveExportTest, ArgumentsAreChecked) {
  // A missing data field and a non-string one are both refused before any dialog.
  EXPECT_FALSE(call("save_export", {{"name", "orbo-collection.json"}}).ok());
  EXPECT_FALSE(call("save_export", {{"name", "orbo-collection.json"}, {"data", 5}}).ok());
  EXPECT_EQ(dialogs->used(), 0u);
}

}  // namespace
}  // namespace orbo::testing
