// Links planted in the data folder never lead a command outside it.
#include "cd/rip_job.h"
#include "covers/base64.h"
#include "covers/cover_store.h"
#include "store/backups.h"
#include "test_support.h"

namespace orbo::testing {
namespace {

class PlantedLinks : public DataHomeTest {
 protected:
  void SetUp() override {
    DataHomeTest::SetUp();
    write(data() / "collection.json", R"({"cds":[{"id":"d1","photoFile":"0000000000000001-3.jpg"}]})");
    write(outside() / "passwd.jpg", "root:x:0:0");
    write(outside() / "letter.txt", "dear");
    write(outside() / "collection-2026-01-01.json", R"({"cds":[{"id":"planted"}]})");
  }
  stdfs::path outside() const { return home() / "documents"; }
  void link_folder(const char* name) {
    stdfs::remove_all(data() / name);
    stdfs::create_directory_symlink(outside(), data() / name);
  }
  void expect_outside_untouched() {
    EXPECT_EQ(read(outside() / "passwd.jpg"), "root:x:0:0");
    EXPECT_EQ(read(outside() / "letter.txt"), "dear");
    EXPECT_EQ(read(data() / "collection.json"), R"({"cds":[{"id":"d1","photoFile":"0000000000000001-3.jpg"}]})");
  }
};

TEST_F(PlantedLinks, ALinkedCoversFolderIsRefusedByEveryCoverCommand) {
  link_folder("covers");
  const std::string linked = texts::kCoversLinked;
  EXPECT_EQ(linked, "The covers folder in ORBO's data folder is a link or junction. ORBO keeps covers only in a real folder.");
  struct Case {
    const char* name;
    json args;
  };
  for (const auto& c : {Case{"covers_root_dir", json::object()},
                        Case{"save_cover", {{"data", "data:image/png;base64," + base64::encode("new")}}},
                        Case{"cover_data", {{"file", "passwd.jpg"}}}, Case{"tidy_covers", json::object()}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call(c.name, c.args).error, linked);
  }
  expect_outside_untouched();
  EXPECT_FALSE(stdfs::exists(outside() / cover_file_name("new", "png")));
}

TEST_F(PlantedLinks, CoverFilesThatAreLinksAreNotReadOrWrittenThrough) {
  stdfs::create_directories(data() / "covers");
  stdfs::create_symlink(outside() / "passwd.jpg", data() / "covers" / "0000000000000001-3.jpg");
  EXPECT_EQ(call("cover_data", {{"file", "0000000000000001-3.jpg"}}).error.rfind("Could not read the cover: ", 0), 0u);
  // A link under the name a save would use is replaced, not written through.
  const std::string name = cover_file_name("abc", "png");
  stdfs::create_symlink(outside() / "letter.txt", data() / "covers" / name);
  EXPECT_EQ(call("save_cover", {{"data", "data:image/png;base64," + base64::encode("abc")}}).value, name);
  EXPECT_EQ(read(data() / "covers" / name), "abc");
  expect_outside_untouched();
}

TEST_F(PlantedLinks, BackupsAreReadOnlyFromTheRealFolder) {
  link_folder("backups");
  const std::string linked = texts::kBackupsLinked;
  EXPECT_EQ(call("list_backups").error, linked);
  EXPECT_EQ(call("read_backup", {{"name", "collection-2026-01-01.json"}}).error, linked);
  EXPECT_EQ(call("recover_collection", {{"backup", "collection-2026-01-01.json"}}).error, linked);
  // The previous copy as a link to an outside file is not made the collection.
  stdfs::remove(data() / "backups");
  stdfs::create_symlink(outside() / "collection-2026-01-01.json", data() / kPreviousName);
  EXPECT_EQ(call("read_backup", {{"name", kPreviousName}}).error.rfind("Could not read the backup: ", 0), 0u);
  EXPECT_EQ(call("recover_collection", {{"backup", kPreviousName}}).error, "The backup could not be read.");
  EXPECT_EQ(call("list_backups").text(), "[]");
  expect_outside_untouched();
}

TEST_F(PlantedLinks, ALinkedImportFolderIsNotWrittenInto) {
  link_folder("cd-imports");
  EXPECT_FALSE(cd::imports_folder());
  expect_outside_untouched();
}

}  // namespace
}  // namespace orbo::testing
