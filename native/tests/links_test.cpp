// Links planted in the data folder never lead a command outside it.
#include <chrono>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "cd/disc_image_writer.h"
#include "cd/rip_job.h"
#include "covers/base64.h"
#include "covers/cover_store.h"
#include "store/backups.h"
#include "store/token_store.h"
#include "test_support.h"

namespace orbo::testing {
namespace {

// Each test gets a collection naming cover 0000000000000001-3.jpg and an outside folder of decoy
// files whose bytes are checked afterwards.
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
  // The real folder is removed first, because creating a link fails when the name already exists.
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
  const std::string linked =
      "The covers folder in ORBO's data folder is a link or junction. ORBO keeps covers only in a real folder.";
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
  // The file a save of "new" would create must not appear behind the link.
  EXPECT_FALSE(stdfs::exists(outside() / cover_file_name("new", "png")));
}

TEST_F(PlantedLinks, CoverFilesThatAreLinksAreNotReadOrWrittenThrough) {
  stdfs::create_directories(data() / "covers");
  // The folder is real, but the cover file itself is a link to an outside file; reading it must
  // fail with the read error.
  stdfs::create_symlink(outside() / "passwd.jpg", data() / "covers" / "0000000000000001-3.jpg");
  EXPECT_EQ(call("cover_data", {{"file", "0000000000000001-3.jpg"}}).error.rfind("Could not read the cover: ", 0), 0u);
  // A link under the name a save would use is replaced, not written through.
  const std::string name = cover_file_name("abc", "png");
  stdfs::create_symlink(outside() / "letter.txt", data() / "covers" / name);
  // The save answers the expected name, and afterwards a real file there holds "abc" while the
  // outside letter still reads "dear".
  EXPECT_EQ(call("save_cover", {{"data", "data:image/png;base64," + base64::encode("abc")}}).value, name);
  EXPECT_EQ(read(data() / "covers" / name), "abc");
  expect_outside_untouched();
}

TEST_F(PlantedLinks, BackupsAreReadOnlyFromTheRealFolder) {
  link_folder("backups");
  const std::string linked =
      "The backups folder in ORBO's data folder is a link or junction. ORBO reads backups only from a real folder.";
  EXPECT_EQ(call("list_backups").error, linked);
  EXPECT_EQ(call("read_backup", {{"name", "collection-2026-01-01.json"}}).error, linked);
  EXPECT_EQ(call("recover_collection", {{"backup", "collection-2026-01-01.json"}}).error, linked);
  // The previous copy as a link to an outside file is not made the collection.
  stdfs::remove(data() / "backups");
  // The backups link is gone, so only the previous-copy link is exercised. It must be neither
  // read, recovered, nor listed (list answers "[]").
  stdfs::create_symlink(outside() / "collection-2026-01-01.json", data() / kPreviousName);
  EXPECT_EQ(call("read_backup", {{"name", kPreviousName}}).error.rfind("Could not read the backup: ", 0), 0u);
  EXPECT_EQ(call("recover_collection", {{"backup", kPreviousName}}).error, "The backup could not be read.");
  EXPECT_EQ(call("list_backups").text(), "[]");
  expect_outside_untouched();
}

TEST_F(PlantedLinks, ALinkedImportFolderIsNotWrittenInto) {
  link_folder("cd-imports");
  // imports_folder yields nothing when its folder is a link, so no import has a place to write.
  EXPECT_FALSE(cd::imports_folder());
  expect_outside_untouched();
}


// Every command of the table, run with a link planted in the data folder where it reads or writes:
// it refuses, or acts only on the link itself, and never reads, changes or removes what the link
// points to. A command the table gains without a row here fails the test.

// Everything below `dir` (links listed as links, never followed), with each file's bytes.
std::map<std::string, std::string> snapshot(const stdfs::path& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  // The error_code overloads end the walk instead of throwing. Directory links are not followed by
  // default, so a link appears once, as "-> target".
  for (auto it = stdfs::recursive_directory_iterator(dir, ec); !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string rel = it->path().lexically_relative(dir).string();
    if (it->is_symlink()) out[rel] = "-> " + stdfs::read_symlink(it->path()).string();
    else if (it->is_regular_file()) {
      std::ifstream in(it->path(), std::ios::binary);
      out[rel] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    else out[rel] = "/";
  }
  return out;
}

// Every outside file carries this text. Finding it in an answer or in a real file of the data
// folder means bytes crossed a link.
constexpr const char* kMarker = "OUTSIDE-BYTES";

// One case of the table. A plant name may be nested ("covers/x"), and a trailing "*" stands for
// the folder named by the job's id.
struct LinkRow {
  std::string command;
  // Names in the data folder made links to a name in the outside folder ("." for the folder).
  std::vector<std::pair<std::string, std::string>> plant;
  json args = json::object();
  // The error the command answers (its beginning), or empty when it succeeds.
  std::string refusal;
  // When set, the answer of a command that succeeds.
  std::string answer = {};
  // Runs before the links are planted; may fill in the arguments (a job's id).
  std::function<void(AppContext&, json&)> before = nullptr;
};

TEST_F(PlantedLinks, EveryCommandStaysInTheRealFolder) {
  // Two disc images serve as drives img0 and img1, in the order given in ORBO_CD_IMAGES. The
  // faults file makes the second block at sector 5, so its import stays in progress.
  const auto cue = cd::write_disc_image(home() / "images", "short", std::vector<std::uint32_t>{20, 30});
  const auto blocking = cd::write_disc_image(home() / "images", "blocking", std::vector<std::uint32_t>{20, 30});
  write(home() / "images" / "blocking.faults.json", R"({"blockAtSector": 5})");
  ::setenv("ORBO_CD_IMAGES", (cue.string() + ":" + blocking.string()).c_str(), 1);
  ::setenv("ORBO_NO_SECRET_SERVICE", "1", 1);
  write(home() / "picked" / "a.flac", "fLaC picked");
  stdfs::create_directories(home() / "new-place");

  // JsonText replies are parsed into `value` so rows can read fields; text that does not parse
  // gives a discarded value instead of an exception.
  auto call_in = [](AppContext& c, const std::string& name, const json& args) {
    Reply r = invoke(command_table(), c, name, args);
    if (r.kind == Reply::Kind::JsonText) r.value = json::parse(r.bytes, nullptr, false);
    return r;
  };
  // A finished import of the short disc, or one held at its fifth sector.
  auto import = [&](AppContext& c, bool finished) {
    const std::string drive = finished ? "img0" : "img1";
    const std::string fp = call_in(c, "read_cd_disc", {{"driveId", drive}}).value.value("fingerprint", "");
    Reply r = call_in(c, "start_cd_import", {{"driveId", drive}, {"fingerprint", fp}, {"format", "wav"}});
    EXPECT_TRUE(r.ok()) << r.error;
    const std::string id = r.ok() ? r.value.get<std::string>() : "";
    for (int i = 0; i < 5000; ++i) {
      json st = call_in(c, "cd_import_status", {{"jobId", id}}).value;
      if (finished ? st.value("state", "") != "copying" : st.value("track", 0) > 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return id;
  };
  // A before-hook that starts an import and puts its id into the arguments; `finished` is copied
  // so each row keeps its own choice.
  auto with_job = [&](bool finished) {
    return [&, finished](AppContext& c, json& args) { args["jobId"] = import(c, finished); };
  };
  // A before-hook that gives the row's context scripted dialogs answering once with `answer`.
  auto dialog = [](std::string answer) {
    return [answer](AppContext& c, json&) {
      auto d = std::make_shared<ScriptedDialogs>();
      d->push(answer);
      c.dialogs = d;
    };
  };
  const std::string picked_file = json{{"paths", {(home() / "picked" / "a.flac").string()}}}.dump();
  const std::string picked_folder = json{{"paths", {(home() / "picked").string()}}}.dump();
  const std::string new_place = json{{"paths", {(home() / "new-place").string()}}}.dump();
  const std::string cover = "data:image/png;base64," + base64::encode("new");
  const std::string covers_linked =
      "The covers folder in ORBO's data folder is a link or junction. ORBO keeps covers only in a real folder.";
  const std::string backups_linked =
      "The backups folder in ORBO's data folder is a link or junction. ORBO reads backups only from a real folder.";
  const std::string no_links = "Choose a folder without links or junctions.";

  // Fields per row: command, links, arguments, expected error prefix ("" means it must succeed,
  // "-" means not run), expected answer, before-hook. A command may have several rows, one per
  // place it touches.
  const std::vector<LinkRow> rows = {
      {"load_data", {{"collection.json", "doc.json"}}, {}, "collection_unreadable"},
      {"save_data", {{"collection.json", "doc.json"}}, {{"data", {{"cds", json::array()}}}}, "collection_unreadable"},
      {"save_data", {{kPreviousName, "letter.txt"}, {"backups", "."}}, {{"data", {{"cds", json::array()}}}}, ""},
      {"save_changes", {{"collection.json", "doc.json"}}, {{"put", json::array()}, {"removed", json::array()}, {"count", 0}},
       "collection_unreadable"},
      {"save_changes", {{kPreviousName, "letter.txt"}, {"backups", "."}},
       {{"put", {{{"id", "d2"}}}}, {"removed", json::array()}, {"count", 2}, {"meta", json::object()}, {"sync", json::object()}}, "", "",
       [&](AppContext& c, json&) { call_in(c, "load_data", json::object()); }},
      {"prepare_changes", {{"collection.json", "doc.json"}}, {}, "", "", [&](AppContext& c, json&) { call_in(c, "load_data", json::object()); }},
      {"list_backups", {{"backups", "."}}, {}, backups_linked},
      {"list_backups", {{kPreviousName, "doc.json"}}, {}, "", "[]"},
      {"read_backup", {{"backups", "."}}, {{"name", "collection-2026-01-01.json"}}, backups_linked},
      {"read_backup", {{kPreviousName, "doc.json"}}, {{"name", kPreviousName}}, "Could not read the backup: "},
      {"recover_collection", {{"backups", "."}}, {{"backup", "collection-2026-01-01.json"}}, backups_linked},
      {"recover_collection", {{kPreviousName, "doc.json"}}, {{"backup", kPreviousName}}, "The backup could not be read."},
      {"recover_collection", {{"collection.json", "doc.json"}}, {{"backup", nullptr}}, ""},
      {"covers_root_dir", {{"covers", "."}}, {}, covers_linked},
      {"save_cover", {{"covers", "."}}, {{"data", cover}}, covers_linked},
      {"save_cover", {{"covers/" + cover_file_name("new", "png"), "letter.txt"}}, {{"data", cover}}, ""},
      {"cover_data", {{"covers", "."}}, {{"file", "0000000000000001-3.jpg"}}, covers_linked},
      {"cover_data", {{"covers/0000000000000001-3.jpg", "letter.txt"}}, {{"file", "0000000000000001-3.jpg"}},
       "Could not read the cover: "},
      {"tidy_covers", {{"covers", "."}}, {}, covers_linked},
      {"tidy_covers", {{"covers/00000000000000ff-3.jpg", "letter.txt"}}, {}, ""},
      {"fetch_cover", {}, {}, "-"},  // downloads into memory only
      {"audio_root_dir", {{"audio", "."}}, {}, no_links},
      {"audio_root_dir", {{"audio-location.json", "location.json"}}, {}, "The audio folder setting could not be read."},
      {"choose_audio_location", {{"audio", "."}}, {}, no_links, "", dialog(new_place)},
      {"add_audio", {{"audio", "."}}, {{"cdId", "d1"}}, no_links, "", dialog(picked_file)},
      {"add_audio", {{"audio/d1", "."}}, {{"cdId", "d1"}}, no_links, "", dialog(picked_file)},
      {"add_audio_folder", {{"audio", "."}}, {{"cdId", "d1"}}, no_links, "", dialog(picked_folder)},
      {"add_audio_folder", {{"audio/d1", "."}}, {{"cdId", "d1"}}, no_links, "", dialog(picked_folder)},
      {"audio_present", {{"audio/d1", "."}}, {{"files", {"d1/01 track.flac"}}}, "", "[false]"},
      {"remove_audio", {{"audio/d1", "."}}, {{"files", {"d1/01 track.flac"}}}, no_links},
      {"remove_audio", {{"audio/d1/01 track.flac", "letter.txt"}}, {{"files", {"d1/01 track.flac"}}}, no_links},
      {"remove_cd_audio", {{"audio/d1", "."}}, {{"cdId", "d1"}}, no_links},
      {"list_cd_drives", {}, {}, ""},
      {"read_cd_disc", {}, {{"driveId", "img0"}}, ""},
      {"start_cd_import", {{"cd-imports", "."}}, {{"driveId", "img0"}, {"fingerprint", std::string(40, '0')}, {"format", "wav"}},
       "drive_"},
      {"cd_import_status", {}, {}, "", "", with_job(true)},
      {"cancel_cd_import", {{"cd-imports/*", "rip"}}, {}, "", "", with_job(false)},
      {"adopt_cd_import", {{"cd-imports/*", "rip"}}, {{"cdId", "d1"}}, "drive_write", "", with_job(true)},
      {"adopt_cd_import", {{"audio/d1", "."}}, {{"cdId", "d1"}}, no_links, "", with_job(true)},
      {"save_export", {{"export.json", "letter.txt"}}, {{"name", "orbo-collection.json"}, {"data", "{}"}}, "", "",
       [&](AppContext& c, json& a) {
         // XDG_DATA_HOME is read when the hook runs, by which time the loop has set it to this
         // row's root. So the dialog picks export.json inside the row's data folder, where the
         // link to letter.txt is planted.
         dialog(json{{"paths", {(stdfs::path(std::getenv("XDG_DATA_HOME")) / "com.zem.collection" / "export.json").string()}}}.dump())(c, a);
       }},
      {"open_releases", {}, {}, "-"},                             // starts the web browser
      {"discogs_token", {{kTokenFile, "letter.txt"}}, {}, "Could not read the Discogs token: "},
      {"set_discogs_token", {{kTokenFile, "letter.txt"}}, {{"token", "abc"}}, ""},
      {"secret_get", {}, {}, "-"},  // the desktop's secret store
      {"secret_set", {}, {}, "-"},
  };

  // Every name the command table lists must have at least one row.
  std::set<std::string> covered;
  for (const auto& row : rows) covered.insert(row.command);
  for (const auto& name : command_table().names()) EXPECT_TRUE(covered.count(name)) << name << " has no row here";

  int n = 0;
  for (const auto& row : rows) {
    if (row.refusal == "-") continue;  // reaches no path in the data folder and is not run here
    // A fresh data folder and outside folder for every row.
    const stdfs::path root = home() / ("row" + std::to_string(n++));
    ::setenv("XDG_DATA_HOME", root.c_str(), 1);
    const stdfs::path dataDir = root / "com.zem.collection", out = root / "outside";
    write(dataDir / "collection.json", R"({"cds":[{"id":"d1","photoFile":"0000000000000001-3.jpg"}]})");
    write(dataDir / kPreviousName, R"({"cds":[]})");
    write(out / "letter.txt", std::string(kMarker) + " letter");
    write(out / "doc.json", R"({"cds":[{"id":")" + std::string(kMarker) + R"("}]})");
    write(out / "location.json", json{{"path", out.string()}}.dump());
    write(out / "01 track.flac", std::string(kMarker) + " audio");
    write(out / "rip" / "track01.wav", std::string(kMarker) + " wav");  // as many tracks as the short disc
    write(out / "rip" / "track02.wav", std::string(kMarker) + " wav");
    write(out / "0000000000000001-3.jpg", kMarker);

    // A fresh context per row, so no loaded collection or import job carries over from an earlier
    // row.
    AppContext c;
    json args = row.args;
    // The hook runs before planting, so imports and loads use real folders; the link then replaces
    // what they made. For cancel_cd_import, the job's folder becomes a link to outside/rip, whose
    // two wav files match the short disc's tracks.
    if (row.before) row.before(c, args);
    for (const auto& [name, target] : row.plant) {
      std::string at = name;
      // A trailing "*" is swapped for the job's id, giving the job's own folder under cd-imports.
      if (at.back() == '*') at.replace(at.size() - 1, 1, args.value("jobId", ""));  // the job's own folder
      // Whatever a hook left under that name is removed and its parent folders made, so the link
      // can be created there.
      stdfs::remove_all(dataDir / at);
      stdfs::create_directories((dataDir / at).parent_path());
      stdfs::create_symlink(target == "." ? out : out / target, dataDir / at);
    }
    // Taken after planting, so only the command's own effect on the outside folder is compared.
    const auto before = snapshot(out);

    SCOPED_TRACE(row.command + " with " + json(row.plant).dump());
    Reply r = call_in(c, row.command, args);
    // Background import work must end before the folders are compared; otherwise a late write
    // could slip past the checks.
    c.cd_jobs.wait_idle();
    if (row.refusal.empty())
      EXPECT_TRUE(r.ok()) << r.error;
    else
      EXPECT_EQ(r.error.substr(0, row.refusal.size()), row.refusal);
    if (!row.answer.empty()) {
      EXPECT_EQ(r.text(), row.answer);
    }
    // Nothing outside changed, and nothing of it was answered or taken into the data folder.
    EXPECT_EQ(snapshot(out), before);
    EXPECT_EQ(r.text().find(kMarker), std::string::npos) << r.text();
    for (const auto& [name, bytes] : snapshot(dataDir))
      if (bytes.rfind("-> ", 0) != 0) {
        EXPECT_EQ(bytes.find(kMarker), std::string::npos) << name;
      }
  }
  ::setenv("XDG_DATA_HOME", home().c_str(), 1);
  ::unsetenv("ORBO_CD_IMAGES");
  ::unsetenv("ORBO_NO_SECRET_SERVICE");
}

}  // namespace
}  // namespace orbo::testing
