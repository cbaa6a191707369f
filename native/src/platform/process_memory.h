#pragma once
// The memory of this process together with every process it started (the web processes of the
// window), as the kernel counts it.
#include <utility>

namespace orbo::platform {

// Resident set size and proportional set size (kB) of this process and all its descendants.
std::pair<long, long> tree_memory_kb();

// Milliseconds since 1970 on the wall clock, to compare with a time another process took.
double wall_ms();

}  // namespace orbo::platform
