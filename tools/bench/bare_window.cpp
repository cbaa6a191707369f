// The yardstick for start-up: a bare WebKitGTK window showing a small static page. Prints the
// time from process start to the page shown, and the memory of it with its web processes.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "bench_support.h"
#include "shell/drawing.h"

// The same steps as the program's timeline: the view made, the page committed and loaded.
static double created = -1, committed = -1, finished = -1;

static void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED) committed = bench::ms_since_start();
  if (event != WEBKIT_LOAD_FINISHED) return;
  finished = bench::ms_since_start();
  // Wait for the first paint after the load, as for the program.
  g_timeout_add(1, [](gpointer v) -> gboolean {
    webkit_web_view_call_async_javascript_function(
        WEBKIT_WEB_VIEW(v), "return await new Promise(r => requestAnimationFrame(() => r(document.body.dataset.state)))", -1,
        nullptr, nullptr, nullptr, nullptr,
        [](GObject*, GAsyncResult*, gpointer) {
          double ms = bench::ms_since_start();
          g_timeout_add(1500, [](gpointer p) -> gboolean {
            auto [rss, pss] = bench::tree_memory();
            std::printf("{\"ready_ms\":%.1f,\"rss_kb\":%ld,\"pss_kb\":%ld,\"host\":{\"created\":%.1f,\"committed\":%.1f,"
                        "\"finished\":%.1f}}\n",
                        *static_cast<double*>(p), rss, pss, created, committed, finished);
            std::fflush(stdout);
            gtk_main_quit();
            return G_SOURCE_REMOVE;
          }, new double(ms));
        },
        nullptr);
    return G_SOURCE_REMOVE;
  }, view);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  created = bench::ms_since_start();
  // Drawn the way ORBO's window draws on this display, so that the two compare like for like.
  orbo::choose_compositing(webkit_web_view_get_settings(view), window);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
  webkit_web_view_load_html(view,
                            "<!doctype html><title>bare</title><body data-state=ready><h1>Bare window</h1>"
                            "<p>A static page.</p></body>",
                            "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
