// Temporary files left by a killed program are removed at the next start, and nothing else is.
#include "store/leftovers.h"
#include "test_support.h"

namespace orbo::testing {
namespace {

// Uses the data and home folders from DataHomeTest; no state of its own.
class Leftovers : public DataHomeTest {};

TEST_F(Leftovers, RemovesOnlyTheProgramsOwnTemporaryFiles) {
  const std::string cover = "0123456789abcdef-10.jpg";
  // These are expected to be removed: a known data file name (collection, previous copy, dated
  // backup, cover) followed by a numeric part and .tmp, plus a cover name with .tmp in place of
  // its extension.
  const std::vector<stdfs::path> stale = {
      data() / "collection.json.1765000000000000000.tmp",
      data() / "collection.backup.json.17.tmp",
      data() / "backups" / "collection-2026-02-01.json.1765000000000000000.tmp",
      data() / "covers" / (cover + ".1765000000000000000-4242-0.tmp"),
      data() / "covers" / "0123456789abcdef-10.tmp",
  };
  // These must survive: the real files, .tmp names without digits or with letters in the number,
  // unknown base names, and a matching name inside a deeper folder.
  const std::vector<stdfs::path> kept = {
      data() / "collection.json",
      data() / "collection.backup.json",
      data() / "collection.json.tmp",
      data() / "collection.json.12a.tmp",
      data() / "notes.json.17.tmp",
      data() / "backups" / "collection-2026-02-01.json",
      data() / "backups" / "other.json.17.tmp",
      data() / "covers" / cover,
      data() / "covers" / "holiday.17.tmp",
      data() / "audio" / "d1" / "collection.json.17.tmp",
  };
  for (const auto& p : stale) write(p, "partial");
  for (const auto& p : kept) write(p, "kept");
  // The return value counts removed files, five here, matching the stale list.
  EXPECT_EQ(remove_stale_temporaries(data()), stale.size());
  for (const auto& p : stale) EXPECT_FALSE(stdfs::exists(p)) << p;
  for (const auto& p : kept) EXPECT_EQ(read(p), "kept") << p;
}

TEST_F(Leftovers, NeverRemovesThroughALinkedFolder) {
  write(home() / "documents" / "collection-2026-02-01.json.17.tmp", "mine");
  write(home() / "documents" / "0123456789abcdef-10.tmp", "mine");
  stdfs::create_directories(data());
  // Both folders are links to one outside folder that holds names which would otherwise match. The
  // expected count of 0 shows neither link was walked.
  stdfs::create_directory_symlink(home() / "documents", data() / "backups");
  stdfs::create_directory_symlink(home() / "documents", data() / "covers");
  EXPECT_EQ(remove_stale_temporaries(data()), 0u);
  EXPECT_EQ(read(home() / "documents" / "collection-2026-02-01.json.17.tmp"), "mine");
  EXPECT_EQ(read(home() / "documents" / "0123456789abcdef-10.tmp"), "mine");
}

}  // namespace
}  // namespace orbo::testing
