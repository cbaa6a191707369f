#include "cd/encoder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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

extern char** environ;

namespace orbo::cd {

namespace stdfs = std::filesystem;

Result<stdfs::path> resource_folder() {
  if (const char* r = std::getenv("ORBO_RESOURCE_DIR"); r && *r) return stdfs::path(r);
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return err(kEncoder);
  return stdfs::path(std::string(buf, static_cast<std::size_t>(n))).parent_path();
}

Result<stdfs::path> encoder_path() {
  auto res = resource_folder();
  if (!res) return err(kEncoder);
  stdfs::path bundled = *res / "flac" / "flac";
  const char* configured = std::getenv("ORBO_RESOURCE_DIR");
  if ((configured && *configured) || fs::kind(bundled) == fs::Kind::Regular) return bundled;
  if (const char* path = std::getenv("PATH")) {
    std::string p = path;
    std::size_t start = 0;
    while (start <= p.size()) {
      std::size_t end = p.find(':', start);
      if (end == std::string::npos) end = p.size();
      stdfs::path cand = stdfs::path(p.substr(start, end - start)) / "flac";
      if (cand.is_absolute() && fs::kind(cand) == fs::Kind::Regular && ::access(cand.c_str(), X_OK) == 0) return cand;
      start = end + 1;
    }
  }
  return bundled;
}

std::vector<std::string> encoder_arguments(const stdfs::path& output) {
  return {"--silent",       "--verify",          "-5",         "--force-raw-format", "--endian=little",
          "--sign=signed",  "--channels=2",      "--bps=16",   "--sample-rate=44100", "--no-padding",
          "-o",             output.string(),     "-"};
}

Result<std::unique_ptr<EncoderProcess>> EncoderProcess::start(const stdfs::path& program, const stdfs::path& output) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return err(fs::reason(errno));
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  CleanSpawnAttributes attr;

  std::vector<std::string> args = encoder_arguments(output);
  args.insert(args.begin(), program.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = attr.ok() ? ::posix_spawn(&pid, program.c_str(), &fa, attr.get(), argv.data(), environ) : ENOMEM;
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[0]);
  if (rc != 0) {
    ::close(fds[1]);
    return err(fs::reason(rc));
  }
  return std::unique_ptr<EncoderProcess>(new EncoderProcess(pid, fds[1]));
}

EncoderProcess::~EncoderProcess() {
  if (fd_ >= 0) ::close(fd_);
  if (pid_ > 0) terminate();
}

void EncoderProcess::terminate() {
  ::kill(pid_, SIGKILL);
  int st = 0;
  while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

bool EncoderProcess::write(const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd_, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

EncoderProcess::End EncoderProcess::finish(const std::atomic<bool>& cancel, int limit_ms) {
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
      return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? End::Success : End::Failed;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  terminate();
  return cancel.load() ? End::Cancelled : End::TimedOut;
}

}  // namespace orbo::cd
