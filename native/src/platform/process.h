#pragma once
// Starting child programs.
#include <spawn.h>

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

}  // namespace orbo
