#include "shell/ready_probe.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process_memory.h"

namespace orbo {

namespace {

// Wall-clock times (ms since 1970) of the host's own steps, and the page's timeline once shown.
struct Probe {
  double created = 0, committed = 0, finished = 0, ready = 0;
  std::string page;  // JSON from the page: its time origin, navigation timing and marks
  std::mutex stepsMutex;  // steps are noted from the pool's threads too
  bool noting = false;    // between the probe's start and its report
  std::vector<std::pair<const char*, double>> steps;
};

Probe& probe() {
  static Probe p;
  static const bool started = (p.noting = std::getenv("ORBO_BENCH_READY") != nullptr, true);
  (void)started;
  return p;
}

double since_t0(double wall) {
  const char* t0 = std::getenv("ORBO_BENCH_T0");
  return t0 && wall > 0 ? wall - std::atof(t0) : -1;
}

void poll(WebKitWebView* view, bool inFrame);

// The page's own timeline, measured from the same clock as ORBO_BENCH_T0.
constexpr const char* kTimeline = R"JS(
const o = performance.timeOrigin, n = performance.getEntriesByType('navigation')[0] || {};
const at = (v) => (v > 0 ? o + v : 0);
const out = { origin: o, response: at(n.responseEnd), interactive: at(n.domInteractive),
              dcl: at(n.domContentLoadedEventEnd), load: at(n.loadEventEnd) };
for (const m of performance.getEntriesByType('mark')) if (m.name.startsWith('orbo:')) out[m.name.slice(5)] = o + m.startTime;
return JSON.stringify(out);
)JS";

void report() {
  g_timeout_add(1500, [](gpointer) -> gboolean {
    Probe& p = probe();
    auto [rss, pss] = platform::tree_memory_kb();
    std::string steps;
    std::lock_guard<std::mutex> g(p.stepsMutex);
    p.noting = false;
    for (const auto& [name, wall] : p.steps) steps += ",\"" + std::string(name) + "\":" + std::to_string(since_t0(wall));
    std::printf("{\"ready_ms\":%.1f,\"rss_kb\":%ld,\"pss_kb\":%ld,\"host\":{\"created\":%.1f,\"committed\":%.1f,"
                "\"finished\":%.1f%s},\"page\":%s}\n",
                since_t0(p.ready), rss, pss, since_t0(p.created), since_t0(p.committed), since_t0(p.finished),
                steps.c_str(), p.page.empty() ? "null" : p.page.c_str());
    std::fflush(stdout);
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
}

void on_timeline(GObject* source, GAsyncResult* result, gpointer) {
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
  if (value && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    probe().page = text;
    g_free(text);
  }
  if (value) g_object_unref(value);
  report();
}

// Looks at the page's state from the moment its document exists: plainly every few milliseconds
// until it says 'ready' (or 'error'), then once more inside an animation frame, which is when it is
// taken as shown.
void on_state(GObject* source, GAsyncResult* result, gpointer inFrame) {
  auto* view = WEBKIT_WEB_VIEW(source);
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(view, result, nullptr);
  char* state = value && jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  bool ready = state && (g_strcmp0(state, "ready") == 0 || g_strcmp0(state, "error") == 0);
  g_free(state);
  if (value) g_object_unref(value);
  if (ready && !inFrame) return poll(view, true);
  if (!ready) {
    g_timeout_add(5, [](gpointer v) -> gboolean {
      poll(WEBKIT_WEB_VIEW(v), false);
      return G_SOURCE_REMOVE;
    }, view);
    return;
  }
  probe().ready = platform::wall_ms();
  // Timings only: each figure is where the page stood once it was shown.
  webkit_web_view_call_async_javascript_function(view, kTimeline, -1, nullptr, nullptr, nullptr, nullptr, on_timeline,
                                                 nullptr);
}

void poll(WebKitWebView* view, bool inFrame) {
  const char* plain = "return document.body ? document.body.dataset.state || '' : ''";
  const char* framed =
      "return await new Promise(r => requestAnimationFrame(() => r(document.body ? document.body.dataset.state || '' : '')))";
  webkit_web_view_call_async_javascript_function(view, inFrame ? framed : plain, -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_state, inFrame ? GINT_TO_POINTER(1) : nullptr);
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED) {
    probe().committed = platform::wall_ms();
    poll(view, false);
  }
  if (event == WEBKIT_LOAD_FINISHED) probe().finished = platform::wall_ms();
}

}  // namespace

void mark_start_step(const char* name) {
  const double now = platform::wall_ms();
  std::lock_guard<std::mutex> g(probe().stepsMutex);
  // The first time of each step only: later calls of the same command are not the start's.
  if (!probe().noting) return;
  for (const auto& [n, t] : probe().steps)
    if (std::string_view(n) == name) return;
  probe().steps.emplace_back(name, now);
}

void attach_ready_probe(WebKitWebView* view) {
  probe().created = platform::wall_ms();
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
}

}  // namespace orbo
