// Rip throughput from an image drive: the WAV job against copying and fsyncing the same bytes
// with plain POSIX calls, and the FLAC job against the encoder compressing the same PCM from a
// file with the same arguments. Ratios of medians, measured in one run.
// Usage: cd_rip_bench [minutes=60] [runs=3]
//        cd_rip_bench --job wav|flac CUE      (one timed job on that image; see one_job)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cd/disc_image_writer.h"
#include "cd/encoder.h"
#include "commands/app_context.h"
#include "commands/command_table.h"

// posix_spawn takes the environment as a char** array, and passing the process's own lets the
// encoder inherit it.
extern char** environ;

using namespace orbo;
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

static double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Takes a copy by value to sort it; for an even count it picks the upper middle, so four runs give
// index 2.
static double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Times reading the image and writing it to one new file, including the final fsync; O_EXCL makes
// the open fail if the target already exists, and the copy is deleted after the clock stops.
static double plain_copy(const stdfs::path& from, const stdfs::path& to) {
  auto t0 = Clock::now();
  int in = ::open(from.c_str(), O_RDONLY);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  // 16 raw sectors of 2352 bytes each, 37632 bytes per read.
  std::vector<char> buf(16 * 2352);
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n <= 0) break;
    if (::write(out, buf.data(), static_cast<size_t>(n)) != n) std::abort();
  }
  ::fsync(out);
  ::close(out);
  ::close(in);
  double s = seconds_since(t0);
  stdfs::remove(to);
  return s;
}

// The same bytes into one file per track, each flushed, as the job writes them.
static double plain_copy_tracks(const stdfs::path& from, const stdfs::path& dir, const std::vector<std::uint32_t>& tracks) {
  auto t0 = Clock::now();
  int in = ::open(from.c_str(), O_RDONLY);
  std::vector<char> buf(16 * 2352);
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    int out = ::open((dir / ("t" + std::to_string(t))).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    // Each track is its sector count times 2352 bytes, and reads are capped at what is left, so no
    // bytes of the next track land in this file.
    for (std::uint64_t left = static_cast<std::uint64_t>(tracks[t]) * 2352; left > 0;) {
      ssize_t n = ::read(in, buf.data(), std::min<std::uint64_t>(buf.size(), left));
      if (n <= 0 || ::write(out, buf.data(), static_cast<size_t>(n)) != n) std::abort();
      left -= static_cast<std::uint64_t>(n);
    }
    ::fsync(out);
    ::close(out);
  }
  ::close(in);
  double s = seconds_since(t0);
  // Files are removed after timing so that the next round, which opens with O_EXCL, can create
  // them again.
  for (std::size_t t = 0; t < tracks.size(); ++t) stdfs::remove(dir / ("t" + std::to_string(t)));
  return s;
}

// Times the encoder on the raw image with the arguments the job would use, the last one replaced
// by the input path and the encoder path put first as argv[0].
static double plain_flac(const stdfs::path& encoder, const stdfs::path& pcm, const stdfs::path& out) {
  auto args = cd::encoder_arguments(out);
  args.back() = pcm.string();
  args.insert(args.begin(), encoder.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto t0 = Clock::now();
  pid_t pid = 0;
  if (::posix_spawn(&pid, encoder.c_str(), nullptr, nullptr, argv.data(), environ) != 0) std::abort();
  int st = 0;
  ::waitpid(pid, &st, 0);
  double s = seconds_since(t0);
  stdfs::remove(out);
  return s;
}

// Starts an import through the command table and polls its status every 5 ms; the time is taken at
// the first poll whose state is no longer copying, and any end other than done stops the program.
static double job(AppContext& ctx, const std::string& fingerprint, const char* format) {
  auto t0 = Clock::now();
  Reply r = invoke(command_table(), ctx, "start_cd_import",
                   {{"driveId", "img0"}, {"fingerprint", fingerprint}, {"format", format}});
  if (!r.ok()) {
    std::fprintf(stderr, "start: %s\n", r.error.c_str());
    std::exit(1);
  }
  const std::string id = r.value;
  for (;;) {
    Reply s = invoke(command_table(), ctx, "cd_import_status", {{"jobId", id}});
    if (s.value["state"] != "copying") {
      double secs = seconds_since(t0);
      if (s.value["state"] != "done") {
        std::fprintf(stderr, "job ended %s\n", s.value.dump().c_str());
        std::exit(1);
      }
      invoke(command_table(), ctx, "cancel_cd_import", {{"jobId", id}});  // throws the tracks away
      return secs;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// One rip job on a given image, timed from start_cd_import to "done" inside this process (as the host
// runs it, without the page): prints {"seconds":S}. Used by cd-import.mjs for its paired runs.
static int one_job(const char* format, const char* cue) {
  // Works in a fresh temporary folder so the job writes its tracks under its own data home.
  char tmpl[] = "/tmp/orbo-cd-job-XXXXXX";
  const stdfs::path dir = ::mkdtemp(tmpl);
  ::setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
  ::setenv("ORBO_CD_IMAGES", cue, 1);
  AppContext ctx;
  Reply layout = invoke(command_table(), ctx, "read_cd_disc", {{"driveId", "img0"}});
  if (!layout.ok()) {
    std::fprintf(stderr, "read: %s\n", layout.error.c_str());
    return 1;
  }
  const double s = job(ctx, layout.value["fingerprint"], format);
  std::printf("{\"seconds\":%.3f}\n", s);
  std::error_code ec;
  stdfs::remove_all(dir, ec);
  return 0;
}

int main(int argc, char** argv) {
  // --job needs exactly a format and a cue path; any other arguments run the full comparison.
  if (argc == 4 && std::string(argv[1]) == "--job") return one_job(argv[2], argv[3]);
  const double minutes = argc > 1 ? std::atof(argv[1]) : 60;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  char tmpl[] = "/tmp/orbo-cd-bench-XXXXXX";
  const stdfs::path dir = ::mkdtemp(tmpl);
  ::setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);

  // 75 sectors per second: the default 60 minutes gives 270000 sectors.
  const auto total = static_cast<std::uint32_t>(minutes * 60 * 75);
  const std::uint32_t count = 12;
  // Twelve equal tracks with the remainder on the last: 0.5 minutes is 2250 sectors, giving eleven
  // of 187 and a last of 193.
  std::vector<std::uint32_t> tracks(count, total / count);
  tracks.back() += total - total / count * count;
  const auto cue = cd::write_disc_image(dir, "bench", tracks);
  ::setenv("ORBO_CD_IMAGES", cue.c_str(), 1);
  const auto encoder = cd::encoder_path();
  if (!encoder) return 1;

  AppContext ctx;
  Reply layout = invoke(command_table(), ctx, "read_cd_disc", {{"driveId", "img0"}});
  // Each job is started by the fingerprint of the disc as read from the image.
  const std::string fp = layout.value["fingerprint"];

  std::vector<double> copy, copy_tracks, wav, enc, flac;
  // Each round times the plain copies and then the WAV job, and the second loop pairs the plain
  // encoder with the FLAC job in the same way.
  for (int i = 0; i < runs; ++i) {
    copy.push_back(plain_copy(dir / "bench.bin", dir / "copy.raw"));
    copy_tracks.push_back(plain_copy_tracks(dir / "bench.bin", dir, tracks));
    wav.push_back(job(ctx, fp, "wav"));
  }
  for (int i = 0; i < runs; ++i) {
    enc.push_back(plain_flac(*encoder, dir / "bench.bin", dir / "plain.flac"));
    flac.push_back(job(ctx, fp, "flac"));
  }
  // Bytes are sectors times 2352, widened first: 270000 sectors give 635040000 bytes.
  std::printf("{\"minutes\":%.1f,\"bytes\":%llu,\"runs\":%d,\n", minutes,
              static_cast<unsigned long long>(total) * 2352, runs);
  // A ratio above 1 means the job took longer than the plain baseline.
  std::printf(" \"copy_s\":%.3f,\"wav_job_s\":%.3f,\"wav_ratio\":%.3f,\n", median(copy), median(wav),
              median(wav) / median(copy));
  std::printf(" \"copy_per_track_s\":%.3f,\"wav_ratio_per_track\":%.3f,\n", median(copy_tracks),
              median(wav) / median(copy_tracks));
  std::printf(" \"flac_plain_s\":%.3f,\"flac_job_s\":%.3f,\"flac_ratio\":%.3f}\n", median(enc), median(flac),
              median(flac) / median(enc));
  std::error_code ec;
  stdfs::remove_all(dir, ec);
  return 0;
}
