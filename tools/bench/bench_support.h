#pragma once
// Shared by the benchmark programs: time since the driver started the process, and the memory
// of this process with its helper processes (the web processes), measured as the program does.
#include <cstdlib>
#include <utility>

#include "platform/process_memory.h"

namespace bench {

inline double ms_since_start() {
  const char* t0 = std::getenv("ORBO_BENCH_T0");
  return t0 ? orbo::platform::wall_ms() - std::atof(t0) : -1;
}

inline std::pair<long, long> tree_memory() { return orbo::platform::tree_memory_kb(); }

}  // namespace bench
