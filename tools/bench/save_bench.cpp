// Save benchmark: save_data of a generated collection (tools/bench/collection-gen.mjs: a data folder
// with its previous copy and 14 daily backups, and the arguments as the page sends them), against
// writing and fsyncing the same bytes with plain POSIX calls, rounds alternating which goes first.
// load_data is timed as at start, with the file checked (the host's memory of the file it last
// wrote is dropped before each load). Prints the medians and the ratios against the goal.
// Usage: orbo_bench_save DATA_HOME ARGS.json [RUNS]   (DATA_HOME holds com.zem.collection)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commands/app_context.h"
#include "commands/command_table.h"
#include "store/collection_file.h"

using namespace orbo;
using Clock = std::chrono::steady_clock;

static double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: orbo_bench_save DATA_HOME ARGS.json [RUNS]\n");
    return 2;
  }
  std::filesystem::path home = argv[1];
  int runs = argc > 3 ? std::atoi(argv[3]) : 9;
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  std::ifstream in(argv[2], std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  const std::string args = buf.str();
  std::string text = to_compact_json(json::parse(args)["data"]);
  AppContext ctx;
  std::filesystem::path plainFile = home / "plain.json";

  std::vector<double> plain, save, load;
  auto ms = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
  auto plainWrite = [&] {
    auto a = Clock::now();
    std::string tmp = plainFile.string() + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::exit(1);
    ::fsync(fd);
    ::close(fd);
    std::filesystem::rename(tmp, plainFile);
    plain.push_back(ms(a, Clock::now()));
  };
  auto hostSave = [&] {
    // As from the window: the arguments arrive as the page's JSON text.
    auto a = Clock::now();
    Reply rep = invoke_text(command_table(), ctx, "save_data", args);
    save.push_back(ms(a, Clock::now()));
    if (!rep.ok()) {
      std::fprintf(stderr, "save failed: %s\n", rep.error.c_str());
      std::exit(1);
    }
  };
  (void)invoke_text(command_table(), ctx, "save_data", args);  // the day's backup, made by the first save
  for (int r = 0; r < runs; ++r) {
    if (r % 2) {
      hostSave();
      plainWrite();
    } else {
      plainWrite();
      hostSave();
    }
    ctx.collection.forget_known_file();
    auto a = Clock::now();
    Reply rep = invoke_text(command_table(), ctx, "load_data", "{}");
    load.push_back(ms(a, Clock::now()));
    if (!rep.ok()) return 1;
  }
  double p = median(plain), s = median(save), l = median(load);
  double loadAvg[1] = {0};
  ::getloadavg(loadAvg, 1);
  std::printf("save_data: %zu bytes of compact JSON, %d rounds (load %.1f)\n", text.size(), runs, loadAvg[0]);
  std::printf("  plain write+fsync+rename  %8.1f ms\n", p);
  std::printf("  save_data                 %8.1f ms   ratio %.2fx   goal <= 3x %s\n", s, s / p, s / p <= 3 ? "met" : "MISSED");
  std::printf("  load_data (file checked)  %8.1f ms   ratio %.2fx\n", l, l / p);
  std::filesystem::remove(plainFile);
  return 0;
}
