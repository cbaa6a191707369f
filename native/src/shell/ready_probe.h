#pragma once
#include <webkit2/webkit2.h>

namespace orbo {

// For the start-up benchmark (ORBO_BENCH_READY=1): once the page says it is ready, prints the time
// since ORBO_BENCH_T0 and the memory of the program with its web processes, then quits.
void attach_ready_probe(WebKitWebView* view);

}  // namespace orbo
