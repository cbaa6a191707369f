// Cover store benchmarks, each against the plain work it cannot avoid, measured in the same run:
//   tidy_covers with 10,000 cover files, a 10,000-item collection, its previous copy and 14 daily
//   backups, against just reading those 16 texts from disk;
//   save_cover of a 170 KB picture, against decoding the base64 and writing the file plainly.
// Prints the medians and the ratios. Usage: covers_bench [RUNS]
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "covers/base64.h"
#include "covers/cover_store.h"
#include "platform/fs.h"

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

static double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

static double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

static void write(const stdfs::path& p, const std::string& bytes) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

static std::string cover_name(std::mt19937_64& rng) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%016llx-%llu.jpg", static_cast<unsigned long long>(rng()),
                static_cast<unsigned long long>(40000 + rng() % 150000));
  return buf;
}

// A collection of `items` records; record i names covers[i].
static std::string collection(const std::vector<std::string>& covers, std::size_t items, unsigned seed) {
  std::mt19937 rng(seed);
  json cds = json::array();
  for (std::size_t i = 0; i < items; ++i) {
    json works = json::array();
    for (int w = 0; w < 2; ++w) {
      json tracks = json::array();
      for (int t = 0; t < 5; ++t)
        tracks.push_back({{"title", "Movement " + std::to_string(t + 1) + ": Allegro ma non troppo"},
                          {"duration", std::to_string(3 + rng() % 12) + ":" + std::to_string(10 + rng() % 50)}});
      works.push_back({{"title", "Symphony No. " + std::to_string(1 + rng() % 9) + " in C minor, Op. " + std::to_string(rng() % 130)},
                       {"composer", "Ludwig van Beethoven"},
                       {"tracks", tracks}});
    }
    cds.push_back({{"id", "d" + std::to_string(1700000000000LL + static_cast<long long>(i))},
                   {"title", "Complete Recordings Vol. " + std::to_string(i)},
                   {"performers", json::array({{{"role", "Conductor"}, {"name", "Herbert von Karajan"}},
                                               {{"role", "Orchestra"}, {"name", "Berliner Philharmoniker"}}})},
                   {"label", "Deutsche Grammophon"},
                   {"catalogNo", "429 036-2"},
                   {"barcode", "028942903624"},
                   {"recordingYear", "1963-1964"},
                   {"notes", "Recorded in the Jesus-Christus-Kirche, Berlin-Dahlem, 1962-1963."},
                   {"addedAt", 1700000000000LL + static_cast<long long>(i)},
                   {"photoFile", covers[i % covers.size()]},
                   {"works", works}});
  }
  return json{{"cds", cds}, {"meta", json::object()}}.dump();
}

static void bench_tidy(const stdfs::path& data, int runs) {
  const std::size_t kCovers = 10000, kItems = 10000;
  std::mt19937_64 rng(1);
  std::vector<std::string> covers;
  for (std::size_t i = 0; i < kCovers; ++i) covers.push_back(cover_name(rng));
  // The collection names the first 9,000 covers; each backup also names 50 covers of its own
  // day; the last 300 covers are named by nothing and go at every run.
  std::vector<stdfs::path> texts;
  std::vector<std::string> named(covers.begin(), covers.begin() + 9000);
  write(data / "collection.json", collection(named, kItems, 1));
  texts.push_back(data / "collection.json");
  write(data / "collection.backup.json", collection(named, kItems, 2));
  texts.push_back(data / "collection.backup.json");
  for (int d = 1; d <= 14; ++d) {
    std::vector<std::string> day = named;
    for (int k = 0; k < 50; ++k) day[static_cast<std::size_t>(k * 37 + d)] = covers[9000 + static_cast<std::size_t>(d * 50 + k)];
    char name[64];
    std::snprintf(name, sizeof name, "collection-2026-01-%02d.json", d);
    write(data / "backups" / name, collection(day, kItems, 2 + static_cast<unsigned>(d)));
    texts.push_back(data / "backups" / name);
  }
  std::size_t bytes = 0;
  for (const auto& t : texts) bytes += stdfs::file_size(t);
  auto make_covers = [&] {
    for (const auto& c : covers)
      if (!stdfs::exists(data / "covers" / c)) write(data / "covers" / c, "x");
  };

  std::vector<double> readMs, tidyMs;
  std::int64_t deleted = 0;
  for (int r = 0; r < runs; ++r) {
    make_covers();
    auto t0 = Clock::now();
    std::size_t got = 0;
    for (const auto& t : texts) got += orbo::fs::read_file(t)->size();
    auto t1 = Clock::now();
    auto n = orbo::tidy_covers();
    auto t2 = Clock::now();
    if (!n || got != bytes) {
      std::fprintf(stderr, "tidy failed\n");
      std::exit(1);
    }
    deleted = *n;
    readMs.push_back(ms(t1 - t0));
    tidyMs.push_back(ms(t2 - t1));
  }
  double rd = median(readMs), td = median(tidyMs);
  std::printf("tidy_covers: %zu covers, %zu texts, %.1f MB; deleted %lld per run\n", covers.size(), texts.size(),
              static_cast<double>(bytes) / 1e6, static_cast<long long>(deleted));
  std::printf("  reading the texts   %8.2f ms\n  tidy_covers         %8.2f ms\n  ratio               %8.2f (goal <= 2)\n", rd, td,
              td / rd);
}

static void bench_save(const stdfs::path& data, int runs) {
  std::mt19937 rng(3);
  std::string picture(170 * 1024, '\0');
  for (auto& c : picture) c = static_cast<char>(rng());
  std::string url = "data:image/jpeg;base64," + orbo::base64::encode(picture);
  auto folder = data / "covers";
  stdfs::create_directories(folder);
  auto plainFile = data / "plain.jpg";

  std::vector<double> plainMs, saveMs, flushMs;
  for (int r = 0; r < runs * 5; ++r) {
    std::error_code ec;
    stdfs::remove(plainFile, ec);
    // Plain: decode with OpenSSL and write the file.
    auto t0 = Clock::now();
    std::string_view b64(url);
    b64.remove_prefix(b64.find(',') + 1);
    std::string out(b64.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(b64.data()),
                            static_cast<int>(b64.size()));
    int fd = ::open(plainFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (n < 0 || fd < 0 || ::write(fd, out.data(), picture.size()) != static_cast<ssize_t>(picture.size())) std::exit(1);
    ::close(fd);
    auto t1 = Clock::now();
    plainMs.push_back(ms(t1 - t0));

    for (const auto& e : stdfs::directory_iterator(folder)) stdfs::remove(e.path(), ec);
    auto t2 = Clock::now();
    // As the command runs it: the flush is owed to the next collection save.
    orbo::fs::PendingFlushes pending;
    auto name = orbo::save_cover(url, &pending);
    auto t3 = Clock::now();
    (void)pending.flush();
    flushMs.push_back(ms(Clock::now() - t3));
    if (!name) {
      std::fprintf(stderr, "save_cover failed: %s\n", name.error().c_str());
      std::exit(1);
    }
    saveMs.push_back(ms(t3 - t2));
  }
  double p = median(plainMs), s = median(saveMs);
  std::printf("save_cover: a %zu-byte picture\n  plain decode + write %8.3f ms\n  save_cover           %8.3f ms\n  ratio                %8.2f (goal <= 1.5)\n"
              "  its flush, paid by the next collection save: %.3f ms\n",
              picture.size(), p, s, s / p, median(flushMs));
}

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 7;
  std::string tmpl = (stdfs::temp_directory_path() / "orbo-covers-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return 1;
  ::setenv("XDG_DATA_HOME", tmpl.c_str(), 1);
  auto data = stdfs::path(tmpl) / "com.zem.collection";
  bench_save(data, runs);
  bench_tidy(data, runs);
  std::error_code ec;
  stdfs::remove_all(tmpl, ec);
}
