// Start-up clean-up of CD import work folders.
#include <unistd.h>

#include <cstdio>

#include "cd/cleanup.h"
#include "test_support.h"

namespace orbo::testing {
namespace {

class CdCleanup : public DataHomeTest {
 protected:
  // No process has this number: it is beyond the kernel's largest process id.
  static constexpr const char* kDead = "rip-4194999-17";
  stdfs::path imports() { return data() / "cd-imports"; }
  stdfs::path audio() { return data() / "audio"; }
  void adopted(const std::string& folder, const json& names) { write(imports() / folder / "adopted.json", names.dump()); }
};

TEST_F(CdCleanup, RemovesAbandonedFoldersAndLeavesLivingOnes) {
  const std::string mine = "rip-" + std::to_string(::getpid()) + "-5";
  write(imports() / kDead / "track-01.wav", "x");
  write(imports() / mine / "track-01.wav", "y");
  write(imports() / "notes" / "keep.txt", "z");          // not a work folder
  write(imports() / "rip-0-1" / "track-01.wav", "x");    // process 0 is no process
  write(imports() / "rip-12a-1" / "track-01.wav", "x");  // not a process number
  cd::cleanup_abandoned_imports();
  EXPECT_FALSE(stdfs::exists(imports() / kDead));
  EXPECT_FALSE(stdfs::exists(imports() / "rip-0-1"));
  EXPECT_TRUE(stdfs::exists(imports() / mine / "track-01.wav"));
  EXPECT_TRUE(stdfs::exists(imports() / "notes" / "keep.txt"));
  EXPECT_TRUE(stdfs::exists(imports() / "rip-12a-1" / "track-01.wav"));
}

TEST_F(CdCleanup, DeletesAdoptedFilesNoCollectionNames) {
  const std::string saved = std::string("d1/") + kDead + "-track-01.wav";
  const std::string in_backup = std::string("d1/") + kDead + "-track-02.wav";
  const std::string unsaved = std::string("d2/") + kDead + "-track-01.flac";
  const std::string foreign = "d2/other-track-01.flac";  // not this folder's file: never touched
  for (const auto& f : {saved, in_backup, unsaved, foreign}) write(audio() / f, "audio");
  adopted(kDead, {saved, in_backup, unsaved, foreign, "../d2/x-track-01.wav"});
  write(data() / "collection.json", json({{"cds", {{{"id", "d1"}, {"audio", {{{"file", saved}}}}}}}}).dump());
  write(data() / "backups" / "collection-2024-05-01.json", json({{"cds", {{{"audio", {{{"file", in_backup}}}}}}}}).dump());

  cd::cleanup_abandoned_imports();
  EXPECT_TRUE(stdfs::exists(audio() / saved));
  EXPECT_TRUE(stdfs::exists(audio() / in_backup));
  EXPECT_FALSE(stdfs::exists(audio() / unsaved));
  EXPECT_TRUE(stdfs::exists(audio() / foreign));
  EXPECT_FALSE(stdfs::exists(imports() / kDead));
}

TEST_F(CdCleanup, KeepsAdoptedFilesWhileTheCollectionCannotBeRead) {
  const std::string file = std::string("d1/") + kDead + "-track-01.wav";
  write(audio() / file, "audio");
  adopted(kDead, {file});
  write(data() / "collection.backup.json", "{\"cds\":[");  // the previous copy is damaged

  cd::cleanup_abandoned_imports();
  EXPECT_TRUE(stdfs::exists(audio() / file));
  EXPECT_TRUE(stdfs::exists(imports() / kDead / "adopted.json"));
}

TEST_F(CdCleanup, KeepsWhatTheSameTextsAsCoverTidyingName) {
  // A collection set aside by recovery may be restored: a track only it names stays, as a cover
  // only it names does. A file in the backups folder that is no daily backup names nothing.
  const std::string aside = std::string("d1/") + kDead + "-track-01.wav";
  const std::string stray = std::string("d1/") + kDead + "-track-02.wav";
  for (const auto& f : {aside, stray}) write(audio() / f, "audio");
  adopted(kDead, {aside, stray});
  write(data() / "collection.json", R"({"cds":[]})");
  write(data() / "collection.unreadable-5.json", json({{"cds", {{{"audio", {{{"file", aside}}}}}}}}).dump());
  write(data() / "backups" / "notes.json", "not a collection " + stray);

  auto report = cd::cleanup_abandoned_imports();
  EXPECT_EQ(report.textsRead, 2u);
  EXPECT_TRUE(stdfs::exists(audio() / aside));
  EXPECT_FALSE(stdfs::exists(audio() / stray));
  EXPECT_FALSE(stdfs::exists(imports() / kDead));
}

TEST_F(CdCleanup, NeverDeletesThroughALink) {
  const std::string file = std::string("d1/") + kDead + "-track-01.wav";
  write(home() / "elsewhere.wav", "precious");
  stdfs::create_directories(audio() / "d1");
  stdfs::create_symlink(home() / "elsewhere.wav", audio() / file);
  adopted(kDead, {file});

  cd::cleanup_abandoned_imports();
  EXPECT_EQ(read(home() / "elsewhere.wav"), "precious");
  EXPECT_TRUE(stdfs::exists(imports() / kDead / "adopted.json"));  // left for a person to look at
}

TEST_F(CdCleanup, ReadsNoCollectionTextUnlessAFinishedImportNeedsIt) {
  write(data() / "collection.json", R"({"cds":[]})");
  write(data() / "collection.backup.json", R"({"cds":[]})");
  for (int day = 1; day <= 14; ++day) {
    char name[32];
    std::snprintf(name, sizeof name, "collection-2024-05-%02d.json", day);
    write(data() / "backups" / name, R"({"cds":[]})");
  }
  auto report = cd::cleanup_abandoned_imports();
  EXPECT_EQ(report.textsRead, 0u);
  EXPECT_FALSE(stdfs::exists(imports()));  // not made just to look into it

  write(imports() / kDead / "track-01.wav", "x");  // an import that never finished
  report = cd::cleanup_abandoned_imports();
  EXPECT_EQ(report.textsRead, 0u);
  EXPECT_EQ(report.foldersRemoved, 1u);

  const std::string file = std::string("d1/") + kDead + "-track-01.wav";
  write(audio() / file, "audio");
  adopted(kDead, {file});
  report = cd::cleanup_abandoned_imports();
  EXPECT_EQ(report.textsRead, 16u);
  EXPECT_FALSE(stdfs::exists(audio() / file));
}

}  // namespace
}  // namespace orbo::testing
