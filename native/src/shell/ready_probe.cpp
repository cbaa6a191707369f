#include "shell/ready_probe.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "platform/process_memory.h"

namespace orbo {

namespace {

void poll(WebKitWebView* view);

void on_state(GObject* source, GAsyncResult* result, gpointer) {
  auto* view = WEBKIT_WEB_VIEW(source);
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(view, result, nullptr);
  char* state = value && jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  bool ready = state && (g_strcmp0(state, "ready") == 0 || g_strcmp0(state, "error") == 0);
  g_free(state);
  if (value) g_object_unref(value);
  if (!ready) {
    g_timeout_add(5, [](gpointer v) -> gboolean {
      poll(WEBKIT_WEB_VIEW(v));
      return G_SOURCE_REMOVE;
    }, view);
    return;
  }
  const char* t0 = std::getenv("ORBO_BENCH_T0");
  double ms = t0 ? platform::wall_ms() - std::atof(t0) : -1;
  g_timeout_add(1500, [](gpointer p) -> gboolean {
    auto [rss, pss] = platform::tree_memory_kb();
    std::printf("{\"ready_ms\":%.1f,\"rss_kb\":%ld,\"pss_kb\":%ld}\n", *static_cast<double*>(p), rss, pss);
    std::fflush(stdout);
    delete static_cast<double*>(p);
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, new double(ms));
}

void poll(WebKitWebView* view) {
  webkit_web_view_call_async_javascript_function(
      view, "return await new Promise(r => requestAnimationFrame(() => r(document.body ? document.body.dataset.state || '' : '')))",
      -1, nullptr, nullptr, nullptr, nullptr, on_state, nullptr);
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) poll(view);
}

}  // namespace

void attach_ready_probe(WebKitWebView* view) { g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr); }

}  // namespace orbo
