/*
 * Starts child programs with posix_spawn. The attributes clear the signal mask and reset SIGPIPE
 * to its default. Optional file actions attach standard input or send output to /dev/null. The
 * caller's argv is copied into the writable array the call needs. reap_when_done waits for a child
 * on a detached thread so it does not linger unreaped.
 */
#include <fcntl.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <thread>

#include "platform/fs.h"
#include "platform/process.h"

extern char** environ;

namespace orbo {

CleanSpawnAttributes::CleanSpawnAttributes() {
  if (posix_spawnattr_init(&attr_) != 0) return;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Only SIGPIPE is reset to default; an ignored SIGPIPE in the parent would otherwise stay
  // ignored in the child across exec.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr_, &none);
  posix_spawnattr_setsigdefault(&attr_, &defaults);
  posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  ok_ = true;
}

CleanSpawnAttributes::~CleanSpawnAttributes() {
  if (ok_) posix_spawnattr_destroy(&attr_);
}

Result<pid_t> spawn_program(const std::vector<std::string>& args, const SpawnOptions& options) {
  if (args.empty()) return err(fs::reason(EINVAL));
  CleanSpawnAttributes attr;
  // A failed init leaves no attributes to pass, and this is reported as ENOMEM.
  if (!attr.ok()) return err(fs::reason(ENOMEM));
  // posix_spawn takes non-const char pointers, so the strings are copied to give writable data
  // without touching the caller's vector.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  const bool actions = options.input >= 0 || options.quiet;
  if (actions) {
    posix_spawn_file_actions_init(&fa);
    // The dup2 onto descriptor 0 happens in the child only; the parent keeps its own copy of the
    // input descriptor.
    if (options.input >= 0) posix_spawn_file_actions_adddup2(&fa, options.input, 0);
    if (options.quiet) {
      posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    }
  }
  pid_t pid = -1;
  const int rc = options.searchPath
                     ? ::posix_spawnp(&pid, argv[0], actions ? &fa : nullptr, attr.get(), argv.data(), environ)
                     : ::posix_spawn(&pid, argv[0], actions ? &fa : nullptr, attr.get(), argv.data(), environ);
  if (actions) posix_spawn_file_actions_destroy(&fa);
  // posix_spawn returns the error number directly rather than setting errno.
  if (rc != 0) return err(fs::reason(rc));
  return pid;
}

void reap_when_done(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    // Only EINTR restarts the wait. Any other failure, such as a child already reaped, ends the
    // thread.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace orbo
