#include <csignal>

#include "platform/process.h"

namespace orbo {

CleanSpawnAttributes::CleanSpawnAttributes() {
  if (posix_spawnattr_init(&attr_) != 0) return;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr_, &none);
  posix_spawnattr_setsigdefault(&attr_, &defaults);
  posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  ok_ = true;
}

CleanSpawnAttributes::~CleanSpawnAttributes() {
  if (ok_) posix_spawnattr_destroy(&attr_);
}

}  // namespace orbo
