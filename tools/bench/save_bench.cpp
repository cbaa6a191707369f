// Save benchmark: save_data of a generated 10,000-item collection, against writing and fsyncing
// the same bytes with plain POSIX calls, measured in the same run. Prints ratios.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "commands/app_context.h"
#include "commands/command_table.h"
#include "store/collection_file.h"

using namespace orbo;
using Clock = std::chrono::steady_clock;

// Keys in the order a page builds them (not sorted), as JSON.stringify sends them.
using ojson = nlohmann::ordered_json;

static ojson make_collection(int items) {
  std::mt19937 rng(42);
  const char* composers[] = {"Johann Sebastian Bach", "Ludwig van Beethoven", "Franz Schubert", "Gustav Mahler",
                             "Dmitri Shostakovich", "Claude Debussy"};
  const char* performers[] = {"Berliner Philharmoniker", "Herbert von Karajan", "Glenn Gould", "Anne-Sophie Mutter",
                              "Wiener Philharmoniker", "Martha Argerich"};
  ojson cds = ojson::array();
  for (int i = 0; i < items; ++i) {
    ojson works = ojson::array();
    int nWorks = 1 + static_cast<int>(rng() % 3);
    for (int w = 0; w < nWorks; ++w) {
      ojson tracks = ojson::array();
      int nTracks = 3 + static_cast<int>(rng() % 5);
      for (int t = 0; t < nTracks; ++t)
        tracks.push_back({{"title", "Movement " + std::to_string(t + 1) + ": Allegro ma non troppo"},
                          {"duration", std::to_string(3 + rng() % 12) + ":" + std::to_string(10 + rng() % 50)}});
      works.push_back({{"title", "Symphony No. " + std::to_string(1 + rng() % 9) + " in C minor, Op. " + std::to_string(rng() % 130)},
                       {"composer", composers[rng() % 6]},
                       {"type", "Symphony"},
                       {"tracks", tracks}});
    }
    char photo[64];
    std::snprintf(photo, sizeof photo, "%016llx-%u.jpg", static_cast<unsigned long long>(rng()) * 2654435761ULL,
                  static_cast<unsigned>(40000 + rng() % 90000));
    cds.push_back({{"id", "d" + std::to_string(1700000000000LL + i)},
                   {"title", "Complete Recordings Vol. " + std::to_string(i)},
                   {"composer", composers[rng() % 6]},
                   {"performers", ojson::array({{{"role", "Conductor"}, {"name", performers[rng() % 6]}},
                                               {{"role", "Orchestra"}, {"name", performers[rng() % 6]}}})},
                   {"label", "Deutsche Grammophon"},
                   {"issuer", "Universal Music"},
                   {"recordingYear", "1963"},
                   {"releaseYear", "1990"},
                   {"addedAt", 1700000000000LL + i},
                   {"updatedAt", 1700000000000LL + i},
                   {"medium", "cd"},
                   {"catalogNo", "429 036-2"},
                   {"barcode", "028942903629"},
                   {"photoFile", photo},
                   {"works", works}});
  }
  return {{"cds", cds},
          {"meta", {{"albums", ojson::array()}, {"playlists", ojson::array()}, {"order", {{"all", ojson::array()}, {"music", ojson::array()}}}, {"settings", ojson::object()}}},
          {"sync", {{"metaAt", 0}, {"deleted", ojson::object()}, {"account", ""}}}};
}

static double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int main(int argc, char** argv) {
  int items = argc > 1 ? std::atoi(argv[1]) : 10000;
  int runs = argc > 2 ? std::atoi(argv[2]) : 9;
  char tmpl[] = "/tmp/orbo-bench-XXXXXX";
  std::filesystem::path home = ::mkdtemp(tmpl);
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  std::string args = ojson{{"data", make_collection(items)}}.dump();
  std::string text = to_compact_json(json::parse(args)["data"]);
  AppContext ctx;
  std::filesystem::path plainFile = home / "plain.json";

  std::vector<double> plain, save, load;
  auto t = [] { return Clock::now(); };
  auto ms = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
  (void)invoke_text(command_table(), ctx, "save_data", args);  // the first save makes the file
  for (int r = 0; r < runs; ++r) {
    auto a = t();
    std::string tmp = plainFile.string() + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 1;
    ::fsync(fd);
    ::close(fd);
    std::filesystem::rename(tmp, plainFile);
    plain.push_back(ms(a, t()));

    // As from the window: the arguments arrive as the page's JSON text.
    a = t();
    Reply rep = invoke_text(command_table(), ctx, "save_data", args);
    save.push_back(ms(a, t()));
    if (!rep.ok()) {
      std::fprintf(stderr, "save failed: %s\n", rep.error.c_str());
      return 1;
    }
    a = t();
    rep = invoke_text(command_table(), ctx, "load_data", "{}");
    load.push_back(ms(a, t()));
  }
  double p = median(plain), s = median(save), l = median(load);
  std::printf("collection: %d items, %.1f MB compact JSON\n", items, text.size() / 1e6);
  std::printf("plain write+fsync+rename:  %8.1f ms\n", p);
  std::printf("save_data:                 %8.1f ms  ratio %.2fx\n", s, s / p);
  std::printf("load_data:                 %8.1f ms  ratio %.2fx\n", l, l / p);
  std::filesystem::remove_all(home);
  return 0;
}
