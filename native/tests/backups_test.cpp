/*
 * Exercises the daily and previous-copy backups, the listing and reading of backups, and
 * collection recovery, all through commands issued with call() against the data folder that
 * DataHomeTest provides. The fixture swaps the backup clock for its `now` field, so a test moves
 * time by assigning `now` before a save. The helpers read results back from disk: the first cd's
 * id in a file, the sorted daily file names, and the files set aside as unreadable. Backups are
 * made through the save_data command, as a side effect of a real save.
 */
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "store/backups.h"
#include "test_support.h"

namespace orbo::testing {
namespace {

using namespace std::chrono;

// Builds a UTC instant from a civil date; sys_days counts days on system_clock's UTC-based epoch,
// so no local time zone enters. Noon by default keeps each day well away from midnight.
system_clock::time_point utc(int y, unsigned m, unsigned d, int hh = 12, int mm = 0, int ss = 0) {
  return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss};
}

class BackupsTest : public DataHomeTest {
 protected:
  void SetUp() override {
    DataHomeTest::SetUp();
    // Every backup decision then reads the fixture's `now`, so a test changes the day by assigning
    // it before the next save.
    ctx.backup_clock = [this] { return now; };
  }
  stdfs::path file() const { return data() / "collection.json"; }
  stdfs::path backups() const { return data() / "backups"; }
  // A minimal collection whose first cd id carries a marker, so any copy on disk can be traced
  // back to the save that wrote it.
  json doc(const std::string& marker) const { return json{{"cds", json::array({json{{"id", marker}}})}}; }
  void save(const std::string& marker) {
    Reply r = call("save_data", {{"data", doc(marker)}});
    ASSERT_TRUE(r.ok()) << r.error;
  }
  // Parses the whole file and returns the first cd's id; it throws if the file is missing or has a
  // different shape.
  std::string marker_in(const stdfs::path& p) const { return json::parse(read(p))["cds"][0]["id"]; }
  std::vector<std::string> daily_files() const {
    std::vector<std::string> out;
    // directory_iterator throws when the backups folder does not exist, so tests call this only
    // after a backup is expected.
    for (const auto& e : stdfs::directory_iterator(backups())) out.push_back(e.path().filename().string());
    // Daily names embed an ISO date, so name order is date order and front() is the oldest.
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<stdfs::path> set_aside() const {
    std::vector<stdfs::path> out;
    // rfind with position 0 is a prefix test: only names beginning with collection.unreadable-
    // count.
    for (const auto& e : stdfs::directory_iterator(data()))
      if (e.path().filename().string().rfind("collection.unreadable-", 0) == 0) out.push_back(e.path());
    return out;
  }

  system_clock::time_point now = utc(2026, 3, 1);
};

TEST_F(BackupsTest, FifteenDaysOfSavesKeepTheNewestFourteen) {
  save("start");  // a fresh installation: nothing to back up
  EXPECT_FALSE(stdfs::exists(backups()));
  // One save per day at noon; the 03-01 save falls on the same day as "start", so that day's copy
  // holds "start" and is the one dropped once a fifteenth day arrives.
  for (int d = 1; d <= 15; ++d) {
    now = utc(2026, 3, static_cast<unsigned>(d));
    save("day" + std::to_string(d));
  }
  auto files = daily_files();
  ASSERT_EQ(files.size(), 14u);
  EXPECT_EQ(files.front(), "collection-2026-03-02.json");  // the first day's went at the 15th
  EXPECT_EQ(files.back(), "collection-2026-03-15.json");
  // Each day's file holds the collection as it was before that day's first save.
  EXPECT_EQ(marker_in(backups() / "collection-2026-03-02.json"), "day1");
  EXPECT_EQ(marker_in(backups() / "collection-2026-03-15.json"), "day14");
}

TEST_F(BackupsTest, OneDayKeepsTheStateBeforeItsFirstSave) {
  save("yesterday");
  // 8:00 and 20:00 on the same UTC day: three saves, one daily file.
  now = utc(2026, 3, 2, 8);
  save("a");
  now = utc(2026, 3, 2, 20);
  save("b");
  save("c");
  EXPECT_EQ(daily_files(), std::vector<std::string>{"collection-2026-03-02.json"});
  EXPECT_EQ(marker_in(backups() / "collection-2026-03-02.json"), "yesterday");
  // The previous copy follows every save, so after c it holds b, while the daily file still holds
  // what stood before a.
  EXPECT_EQ(marker_in(data() / "collection.backup.json"), "b");
}

TEST_F(BackupsTest, DaysChangeAtMidnightUtcNotLocalMidnight) {
  // Five hours behind UTC: just after midnight UTC it is still the evening before here.
  const char* oldTz = std::getenv("TZ");
  // The caller's TZ is kept so it can be put back, with unsetenv when it was unset. EST5 is five
  // hours behind UTC with no daylight rule, and tzset makes the C library pick it up.
  std::string saved = oldTz ? oldTz : "";
  ::setenv("TZ", "EST5", 1);
  ::tzset();
  save("before");
  now = utc(2026, 3, 1, 23, 59, 59);
  save("late");
  // Locally this save and the one before both fall on the evening of 03-01 (18:59:59 and
  // 19:00:01); only the UTC day boundary separates them, so a second daily file must appear.
  now = utc(2026, 3, 2, 0, 0, 1);
  save("after midnight");
  if (oldTz) ::setenv("TZ", saved.c_str(), 1); else ::unsetenv("TZ");
  ::tzset();
  EXPECT_EQ(daily_files(), (std::vector<std::string>{"collection-2026-03-01.json", "collection-2026-03-02.json"}));
  // The 03-02 file holds "late", the state just before the first save after UTC midnight.
  EXPECT_EQ(marker_in(backups() / "collection-2026-03-02.json"), "late");
}

TEST_F(BackupsTest, ABackupThatCannotBeMadeNeverFailsTheSave) {
  save("one");
  // A regular file at the backups path keeps the backup folder from being made, so the backup step
  // must fail while the save still succeeds.
  write(backups(), "a file where the folder should be");
  now = utc(2026, 3, 2);
  save("two");
  EXPECT_EQ(marker_in(file()), "two");
}

TEST_F(BackupsTest, ListShowsReadableBackupsPreviousFirstThenNewestDaily) {
  // The previous copy, with three cds.
  write(data() / "collection.backup.json", R"({"cds":[1,2,3]})");
  write(backups() / "collection-2026-02-01.json", R"({"cds":[1]})");
  write(backups() / "collection-2026-02-03.json", R"({"cds":[]})");
  write(backups() / "collection-2026-02-02.json", R"({"cds":5})");          // not a list
  write(backups() / "collection-2026-02-04.json", R"({"cds":[)");          // not JSON
  write(backups() / "collection-2026-02-05.json.tmp", R"({"cds":[]})");    // not a daily name
  // A daily name has 26 characters, as in collection-2026-02-01.json.
  write(backups() / "collection-2026-02-066.json", R"({"cds":[]})");       // 27 characters
  // The previous copy's date comes from its modification time; the expected 2026-02-09 is the UTC
  // day of this instant.
  stdfs::last_write_time(data() / "collection.backup.json",
                         stdfs::file_time_type::clock::from_sys(utc(2026, 2, 9, 23, 30)));

  // Expected: the previous copy first, then only the dailies whose cds is an array, newest date
  // first; each entry's cds is that array's length.
  Reply r = call("list_backups");
  ASSERT_TRUE(r.ok()) << r.error;
  // Each entry keeps its keys in the order name, date, kind, cds.
  EXPECT_EQ(r.text(),
            R"([{"name":"collection.backup.json","date":"2026-02-09","kind":"previous","cds":3},)"
            R"({"name":"collection-2026-02-03.json","date":"2026-02-03","kind":"daily","cds":0},)"
            R"({"name":"collection-2026-02-01.json","date":"2026-02-01","kind":"daily","cds":1}])");
}

TEST_F(BackupsTest, ListOfAnEmptyDataFolderIsEmpty) {
  Reply r = call("list_backups");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.text(), "[]");
}

TEST_F(BackupsTest, ReadBackupReachesOnlyBackups) {
  write(file(), R"({"cds":[]})");
  write(data() / "x", "{}");
  write(backups() / "collection-2026-02-011.json", "{}");
  // Every name gets the same refusal: path steps, the collection file itself, a folder part, an
  // empty name, a trailing slash, and a 27-character name that does exist on disk, so existence
  // alone does not make a backup.
  for (const char* name : {"../x", "collection.json", "collection-2026-02-011.json", "backups/collection-2026-02-01.json",
                           "", "collection.backup.json/", "../com.zem.collection/collection.json"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call("read_backup", {{"name", name}}).error, "That is not a backup.");
  }
}

TEST_F(BackupsTest, ReadBackupAnswersTheDocumentAsStored) {
  // Unlike list_backups, reading does not require cds to be an array; the stored document comes
  // back unchanged.
  write(backups() / "collection-2026-02-01.json", R"({"cds":5,"other":[true]})");
  write(backups() / "collection-2026-02-02.json", "not json");
  Reply ok = call("read_backup", {{"name", "collection-2026-02-01.json"}});
  ASSERT_TRUE(ok.ok()) << ok.error;
  EXPECT_EQ(ok.value, json::parse(R"({"cds":5,"other":[true]})"));
  EXPECT_EQ(call("read_backup", {{"name", "collection-2026-02-02.json"}}).error, "The backup could not be read.");
  // A missing file gives a different text from an unparsable one: a fixed prefix followed by some
  // detail whose words the test leaves open.
  std::string missing = call("read_backup", {{"name", "collection.backup.json"}}).error;
  EXPECT_EQ(missing.rfind("Could not read the backup: ", 0), 0u) << missing;
  EXPECT_GT(missing.size(), std::string("Could not read the backup: ").size());
}

TEST_F(BackupsTest, RecoverWithNullStartsAnEmptyCollectionAndSetsNothingAside) {
  // Null means no backup: the collection starts over empty.
  Reply r = call("recover_collection", {{"backup", nullptr}});
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(r.value.is_null());
  EXPECT_EQ(read(file()), R"({"cds":[],"meta":{}})");
  EXPECT_TRUE(set_aside().empty());
  // With no collection file beforehand there is nothing to set aside, and no backup of any kind is
  // made.
  EXPECT_FALSE(stdfs::exists(data() / "collection.backup.json"));
  EXPECT_FALSE(stdfs::exists(backups()));
}

TEST_F(BackupsTest, RecoverSetsTheUnreadableFileAsideAndRestoresTheBackup) {
  // Truncated JSON, so load_data refuses it with the collection_unreadable code.
  const std::string damaged = "{\"cds\":[{\"id\":\"d1\"";
  write(file(), damaged);
  EXPECT_EQ(call("load_data").error, "collection_unreadable");
  write(backups() / "collection-2026-02-01.json", R"({"meta":{"b":1},"cds":[{"id":"from backup"}]})");

  Reply r = call("recover_collection", {{"backup", "collection-2026-02-01.json"}});
  ASSERT_TRUE(r.ok()) << r.error;
  // Keys come out as cds then meta although the backup lists meta first.
  EXPECT_EQ(read(file()), R"({"cds":[{"id":"from backup"}],"meta":{"b":1}})");
  auto aside = set_aside();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read(aside[0]), damaged);
  std::string n = aside[0].filename().string();
  EXPECT_EQ(n.substr(n.size() - 5), ".json");
  // The set-aside name is collection.unreadable- (22 characters) followed only by digits and then
  // .json, so find_first_not_of from index 22 must land exactly on the dot five from the end.
  EXPECT_TRUE(n.find_first_not_of("0123456789", 22) == n.size() - 5) << n;
  // No previous copy and no daily backup: recovery is not a save.
  EXPECT_FALSE(stdfs::exists(data() / "collection.backup.json"));
  // The one daily file is the one this test wrote.
  EXPECT_EQ(daily_files().size(), 1u);

  Reply load = call("load_data");
  ASSERT_TRUE(load.ok()) << load.error;
  EXPECT_EQ(load.value["cds"][0]["id"], "from backup");
}

TEST_F(BackupsTest, RecoverRefusesBadBackupsAndLeavesTheCollectionAlone) {
  const std::string current = "damaged";
  write(file(), current);
  // This one parses but its cds is not an array; recovery answers with the same code load_data
  // uses for an unreadable collection.
  write(backups() / "collection-2026-02-01.json", R"({"cds":{"not":"a list"}})");
  write(backups() / "collection-2026-02-02.json", R"({"cds":[)");
  struct Case {
    json backup;
    const char* error;
  } cases[] = {
      {"collection-2026-02-01.json", "collection_unreadable"},
      {"collection-2026-02-02.json", "The backup could not be read."},
      {"collection-2026-02-03.json", "The backup could not be read."},  // missing
      {"../collection.json", "That is not a backup."},
      {"collection.json", "That is not a backup."},
  };
  // After each refusal the current file is unchanged and nothing has been set aside.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.backup.dump());
    EXPECT_EQ(call("recover_collection", {{"backup", c.backup}}).error, c.error);
    EXPECT_EQ(read(file()), current);
    EXPECT_TRUE(set_aside().empty());
  }
  // A number is neither a backup name nor null, so the call is refused; the exact text is not
  // pinned.
  EXPECT_NE(call("recover_collection", {{"backup", 5}}).error, "");  // a name or null only
}

TEST_F(BackupsTest, RecoverReplacesNothingWhenTheFileCannotBeCopiedAside) {
  // Copying aside fails because the path is a folder, and recovery must stop before writing
  // anything.
  stdfs::create_directories(file());  // a folder where the collection file should be
  EXPECT_EQ(call("recover_collection", {{"backup", nullptr}}).error, "Could not preserve the collection.");
  EXPECT_TRUE(stdfs::is_directory(file()));
  EXPECT_TRUE(set_aside().empty());
}

TEST_F(BackupsTest, RecoverAnswersItsOwnTextWhenTheLockIsBroken) {
  write(file(), "damaged");
  try {
    // The guard is released by stack unwinding while the exception propagates; recovery must then
    // refuse with its own text and leave the file as it was.
    auto guard = ctx.collection.lock().acquire();
    throw std::runtime_error("a fault while holding the lock");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(call("recover_collection", {{"backup", nullptr}}).error, "Could not recover the collection.");
  EXPECT_EQ(read(file()), "damaged");
}

}  // namespace
}  // namespace orbo::testing
