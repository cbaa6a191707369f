#pragma once
#include <webkit2/webkit2.h>

namespace orbo {

// For the start-up benchmark (ORBO_BENCH_READY=1): once the page says it is ready (looked at from the
// moment its document exists; taken inside an animation frame), prints the time
// since ORBO_BENCH_T0, the memory of the program with its web processes and a timeline of the start
// (the host's steps and the page's navigation timing and "orbo:" marks, on the same clock), then quits.
void attach_ready_probe(WebKitWebView* view);

// Notes the wall-clock time of a named step of the start (a literal name), for that timeline.
void mark_start_step(const char* name);

}  // namespace orbo
