// Cover store benchmarks, each against the plain work it cannot avoid, measured in the same run:
//   save_cover of a picture, against decoding the base64 and writing the file plainly (in a data
//   folder of its own; a new picture each run, every file flushed after its run, untimed); also
//   against the same plain work with this program's own decoder, to show what the hash and the
//   safe write add;
//   tidy_covers in a data folder from tools/bench/collection-gen.mjs (the collection, its previous
//   copy, 14 daily backups and every cover file they name) with 300 more files nothing names,
//   against just reading those 16 texts from disk. Timed as the page runs it at start, through the
//   command right after load_data (which has checked the collection, so tidying does not check
//   it again), and, for comparison, on its own (the collection checked once more).
// Prints the medians and the ratios against the goals.
// Usage: covers_bench DATA_HOME PICTURE.jpg [RUNS]   (DATA_HOME holds com.zem.collection)
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "commands/app_context.h"
#include "commands/command_table.h"
#include "covers/base64.h"
#include "covers/cover_store.h"
#include "platform/fs.h"

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

static double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

static double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

static void write(const stdfs::path& p, const std::string& bytes) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Names of files no text names: they go at every tidy.
static std::string stray_name(std::mt19937_64& rng) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%016llx-%llu.jpg", static_cast<unsigned long long>(rng()),
                static_cast<unsigned long long>(20000 + rng() % 180000));
  return buf;
}

// `data` is a data folder written by tools/bench/collection-gen.mjs with its cover files: the
// collection, its previous copy and 14 daily backups. Each run adds 300 cover files nothing names.
static void bench_tidy(const stdfs::path& data, int runs) {
  std::vector<stdfs::path> texts{data / "collection.json", data / "collection.backup.json"};
  for (const auto& e : stdfs::directory_iterator(data / "backups")) texts.push_back(e.path());
  std::size_t bytes = 0;
  for (const auto& t : texts) bytes += stdfs::file_size(t);
  std::size_t covers = 0;
  for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(data / "covers")) ++covers;
  std::mt19937_64 rng(1);
  std::vector<std::string> strays;
  for (int i = 0; i < 300; ++i) strays.push_back(stray_name(rng));
  auto make_strays = [&] {
    for (const auto& c : strays)
      if (!stdfs::exists(data / "covers" / c)) write(data / "covers" / c, "x");
  };

  orbo::AppContext ctx;
  if (!orbo::invoke(orbo::command_table(), ctx, "load_data", orbo::json::object()).ok()) std::exit(1);
  std::vector<double> readMs, tidyMs, aloneMs;
  std::int64_t deleted = 0;
  for (int r = 0; r < runs; ++r) {
    make_strays();
    auto t0 = Clock::now();
    std::size_t got = 0;
    for (const auto& t : texts) got += orbo::fs::read_file(t)->size();
    auto t1 = Clock::now();
    orbo::Reply n = orbo::invoke(orbo::command_table(), ctx, "tidy_covers", orbo::json::object());
    auto t2 = Clock::now();
    if (!n.ok() || got != bytes) {
      std::fprintf(stderr, "tidy failed\n");
      std::exit(1);
    }
    deleted = n.value.get<std::int64_t>();
    make_strays();
    auto t3 = Clock::now();
    auto alone = orbo::tidy_covers();
    auto t4 = Clock::now();
    if (!alone) std::exit(1);
    readMs.push_back(ms(t1 - t0));
    tidyMs.push_back(ms(t2 - t1));
    aloneMs.push_back(ms(t4 - t3));
  }
  double rd = median(readMs), td = median(tidyMs), al = median(aloneMs);
  std::printf("tidy_covers: %zu covers, %zu texts, %.1f MB; deleted %lld per run\n", covers + strays.size(), texts.size(),
              static_cast<double>(bytes) / 1e6, static_cast<long long>(deleted));
  std::printf("  reading the texts   %8.2f ms\n  tidy_covers         %8.2f ms   (after load_data, as at start)\n"
              "  ratio               %8.2f   goal <= 2 %s\n"
              "  on its own          %8.2f ms   ratio %.2f (the collection checked again)\n",
              rd, td, td / rd, td / rd <= 2 ? "met" : "MISSED", al, al / rd);
}

// Flushes a file and its folder, as the collection save flushes a new cover before it is named.
static bool flush_file(const stdfs::path& file) {
  int f = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  int d = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool ok = f >= 0 && d >= 0 && ::fsync(f) == 0 && ::fsync(d) == 0;
  if (f >= 0) ::close(f);
  if (d >= 0) ::close(d);
  return ok;
}

// Each run stores a picture of its own (the given one with eight bytes changed), as a person adds
// covers: a new file in a folder whose last change is on the disk, on both sides alike.
static void bench_save(const stdfs::path& data, const std::string& picture, int runs) {
  auto folder = data / "covers";
  stdfs::create_directories(folder);
  auto plainFolder = data / "plain";
  stdfs::create_directories(plainFolder);

  std::vector<double> plainMs, ownMs, saveMs, flushMs;
  for (int r = 0; r < runs * 5; ++r) {
    std::string bytes = picture;
    for (int i = 0; i < 8; ++i) bytes[100 + i] = static_cast<char>((r >> (8 * i)) & 0xFF);
    const std::string url = "data:image/jpeg;base64," + orbo::base64::encode(bytes);
    std::string_view b64(url);
    b64.remove_prefix(b64.find(',') + 1);
    const auto plainFile = plainFolder / ("plain-" + std::to_string(r) + ".jpg");
    const auto ownFile = plainFolder / ("own-" + std::to_string(r) + ".jpg");

    // Plain: decode with OpenSSL and write the file.
    auto t0 = Clock::now();
    std::string out(b64.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(b64.data()),
                            static_cast<int>(b64.size()));
    int fd = ::open(plainFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (n < 0 || fd < 0 || ::write(fd, out.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::exit(1);
    ::close(fd);
    auto t1 = Clock::now();
    plainMs.push_back(ms(t1 - t0));
    if (!flush_file(plainFile)) std::exit(1);

    // The same, decoded by this program's own decoder (the one save_cover uses).
    auto u0 = Clock::now();
    std::unique_ptr<char[]> own(new char[bytes.size() + 3]);
    bool decoded = orbo::base64::decode_to(b64, own.get());
    fd = ::open(ownFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (!decoded || fd < 0 || ::write(fd, own.get(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::exit(1);
    ::close(fd);
    ownMs.push_back(ms(Clock::now() - u0));
    if (!flush_file(ownFile)) std::exit(1);

    // As the command runs it: the flush is owed to the next collection save.
    orbo::fs::PendingFlushes pending;
    auto t2 = Clock::now();
    auto name = orbo::save_cover(url, &pending);
    auto t3 = Clock::now();
    (void)pending.flush();
    flushMs.push_back(ms(Clock::now() - t3));
    if (!name || *name != orbo::cover_file_name(bytes, "jpg")) {
      std::fprintf(stderr, "save_cover failed: %s\n", name ? name->c_str() : name.error().c_str());
      std::exit(1);
    }
    saveMs.push_back(ms(t3 - t2));
  }
  double p = median(plainMs), o = median(ownMs), s = median(saveMs);
  std::printf("save_cover: a %zu-byte picture, a new one each run\n"
              "  plain decode + write %8.3f ms   (OpenSSL's decoder)\n  save_cover           %8.3f ms\n"
              "  ratio                %8.2f   goal <= 1.5 %s\n"
              "  for comparison: plain with this program's decoder %.3f ms, ratio %.2f (what the hash and the safe write add)\n"
              "  its flush, paid by the next collection save: %.3f ms\n",
              picture.size(), p, s, s / p, s / p <= 1.5 ? "met" : "MISSED", o, s / o, median(flushMs));
}

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: covers_bench DATA_HOME PICTURE.jpg [RUNS]\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  std::string picture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int runs = argc > 3 ? std::atoi(argv[3]) : 7;
  double loadAvg[1] = {0};
  ::getloadavg(loadAvg, 1);
  std::printf("cover store, %d runs (load %.1f)\n", runs, loadAvg[0]);
  std::string own = (stdfs::temp_directory_path() / "orbo-covers-bench-XXXXXX").string();
  if (!::mkdtemp(own.data())) return 1;
  ::setenv("XDG_DATA_HOME", own.c_str(), 1);
  bench_save(stdfs::path(own) / "com.zem.collection", picture, runs);
  std::error_code ec;
  stdfs::remove_all(own, ec);
  ::setenv("XDG_DATA_HOME", argv[1], 1);
  bench_tidy(stdfs::path(argv[1]) / "com.zem.collection", runs);
  ::getloadavg(loadAvg, 1);
  std::printf("(load at the end %.1f)\n", loadAvg[0]);
}
