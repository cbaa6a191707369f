#pragma once
// Starting child programs.
#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "core/result.h"

namespace orbo {

// Spawn attributes for a child that starts with no signal blocked and the usual dispositions,
// whatever the thread that starts it has set (worker threads block SIGPIPE, for one).
class CleanSpawnAttributes {
 public:
  CleanSpawnAttributes();
  ~CleanSpawnAttributes();
  CleanSpawnAttributes(const CleanSpawnAttributes&) = delete;
  CleanSpawnAttributes& operator=(const CleanSpawnAttributes&) = delete;
  bool ok() const { return ok_; }
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
  bool ok_ = false;
};

struct SpawnOptions {
  bool searchPath = false;  // look argv[0] up on PATH
  int input = -1;           // the child's standard input, when set
  bool quiet = false;       // standard output and error to /dev/null
};

// Starts argv[0] with `argv` and clean spawn attributes, without a shell; the child's process id.
// The error is the system's reason.
Result<pid_t> spawn_program(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Reaps `pid` on a thread of its own when it ends, for a child nobody waits for.
void reap_when_done(pid_t pid);

}  // namespace orbo
