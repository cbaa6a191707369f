/*
 * Finds the FLAC encoder and runs it as a child process. resource_folder and encoder_path choose
 * the program. start spawns it with standard input the read end of a pipe and keeps the write end,
 * and write streams raw PCM into that pipe. finish closes the pipe so the encoder sees end of
 * input, then polls until it exits. terminate kills and reaps the child, and the destructor calls
 * it whenever finish has not already reaped the encoder.
 */
#include "cd/encoder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "cd/codes.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace orbo::cd {

namespace stdfs = std::filesystem;

Result<stdfs::path> resource_folder() {
  if (const char* r = std::getenv("ORBO_RESOURCE_DIR"); r && *r) return stdfs::path(r);
  char buf[4096];
  // readlink adds no terminator; `n` is used as the length.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return err(kEncoder);
  return stdfs::path(std::string(buf, static_cast<std::size_t>(n))).parent_path();
}

Result<stdfs::path> encoder_path() {
  auto res = resource_folder();
  if (!res) return err(kEncoder);
  stdfs::path bundled = *res / "flac" / "flac";
  const char* configured = std::getenv("ORBO_RESOURCE_DIR");
  // With ORBO_RESOURCE_DIR set, the bundled path is returned even when no file is there; PATH is
  // searched only for the executable's own folder.
  if ((configured && *configured) || fs::kind(bundled) == fs::Kind::Regular) return bundled;
  if (const char* path = std::getenv("PATH")) {
    std::string p = path;
    std::size_t start = 0;
    // `<=` lets the segment after the last ':' be examined; empty segments give the relative path
    // "flac", which is_absolute rejects.
    while (start <= p.size()) {
      std::size_t end = p.find(':', start);
      if (end == std::string::npos) end = p.size();
      stdfs::path cand = stdfs::path(p.substr(start, end - start)) / "flac";
      if (cand.is_absolute() && fs::kind(cand) == fs::Kind::Regular && ::access(cand.c_str(), X_OK) == 0) return cand;
      start = end + 1;
    }
  }
  // With nothing on PATH either, the missing bundled path is returned; FlacSink::open rejects it
  // when it is not a regular file.
  return bundled;
}

std::vector<std::string> encoder_arguments(const stdfs::path& output) {
  // Declares headerless input read from "-" (standard input): signed 16-bit little-endian stereo
  // at 44,100 Hz.
  return {"--silent",       "--verify",          "-5",         "--force-raw-format", "--endian=little",
          "--sign=signed",  "--channels=2",      "--bps=16",   "--sample-rate=44100", "--no-padding",
          "-o",             output.string(),     "-"};
}

Result<std::unique_ptr<EncoderProcess>> EncoderProcess::start(const stdfs::path& program, const stdfs::path& output) {
  int fds[2];
  // Close-on-exec keeps the child from holding its own copy of the write end, which would stop it
  // from ever seeing end of input.
  if (::pipe2(fds, O_CLOEXEC) != 0) return err(fs::reason(errno));
  std::vector<std::string> args = encoder_arguments(output);
  args.insert(args.begin(), program.string());
  SpawnOptions options;
  options.input = fds[0];
  options.quiet = true;
  auto pid = spawn_program(args, options);
  ::close(fds[0]);
  if (!pid) {
    ::close(fds[1]);
    return std::move(pid).failure();
  }
  return std::unique_ptr<EncoderProcess>(new EncoderProcess(*pid, fds[1]));
}

EncoderProcess::~EncoderProcess() {
  if (fd_ >= 0) ::close(fd_);
  if (pid_ > 0) terminate();
}

void EncoderProcess::terminate() {
  ::kill(pid_, SIGKILL);
  int st = 0;
  // Retries on EINTR so the killed child is reaped.
  while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

bool EncoderProcess::write(const std::uint8_t* data, std::size_t size) {
  return fs::write_all(fd_, std::string_view(reinterpret_cast<const char*>(data), size)).ok();
}

EncoderProcess::End EncoderProcess::finish(const std::atomic<bool>& cancel, int limit_ms) {
  // Closing the write end is the encoder's end of input.
  if (fd_ >= 0) ::close(fd_), fd_ = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!cancel.load() && std::chrono::steady_clock::now() < deadline) {
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      pid_ = -1;  // cannot be asked: it is not our child any more
      return End::Failed;
    }
    if (r == pid_) {
      pid_ = -1;
      // A child killed by a signal, or exiting nonzero, counts as Failed.
      return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? End::Success : End::Failed;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Reached only on cancel or deadline, so the still-running encoder is killed before the cause is
  // reported.
  terminate();
  return cancel.load() ? End::Cancelled : End::TimedOut;
}

}  // namespace orbo::cd
