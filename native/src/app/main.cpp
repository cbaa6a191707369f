// ORBO: the program's entry point. Without options it opens the window; `--automation` lets
// WebKitWebDriver drive it.
#include <gtk/gtk.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "app/serve_mode.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "commands/app_context.h"
#include "core/build_settings.h"
#include "shell/ready_probe.h"
#include "shell/window.h"
#include "store/data_folder.h"

namespace {

// Prints to standard output, both for --help (exit 0) and after an unknown option (exit 2).
void usage() {
  std::cout << "Usage: orbo [--automation | --serve [--port N]]\n"
               "  --automation   allow WebKitWebDriver to drive the window\n"
               "  --serve        serve the page on 127.0.0.1 without a window (for a browser)\n"
               "  --port N       the port for --serve (default: a free one)\n"
               "  --version      print the version\n";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orbo;
  mark_start_step("main");
  WindowOptions options;
  bool serve = false;
  // Zero asks the server for a free port; a --port given without --serve is parsed and checked but
  // has no effect.
  long servePort = 0;
  // Options are read in order, and --version or --help ends the program at once, so options after
  // them are never checked. A --port in last place has no value and falls through to the
  // unknown-option branch.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--automation") {
      options.automation = true;
    } else if (a == "--serve") {
      serve = true;
    } else if (a == "--port" && i + 1 < argc) {
      char* end = nullptr;
      // The end check rejects trailing text such as "80x"; "-1" and values too large for long
      // (clamped by strtol) fail the range test.
      servePort = std::strtol(argv[++i], &end, 10);
      if (!end || *end != '\0' || servePort < 0 || servePort > 65535) {
        std::cerr << "orbo: --port needs a number from 0 to 65535\n";
        return 2;
      }
    } else if (a == "--version") {
      std::cout << kProductName << " " << kVersion << "\n";
      return 0;
    } else if (a == "--help" || a == "-h") {
      usage();
      return 0;
    } else {
      std::cerr << "orbo: unknown option " << a << "\n";
      usage();
      return 2;
    }
  }

  // Exit codes: 1 for no data folder, 2 for bad options, 3 for another running copy, 4 for no
  // display.
  auto folder = data_folder();
  if (!folder) {
    std::cerr << "error while running ORBO: " << folder.error() << "\n";
    return 1;
  }
  // The lock lives in main's scope, so it is held for the whole run in both serve and window mode.
  SingleInstance instance(*folder);
  if (!instance.acquired()) {
    std::cerr << "ORBO is already running for the data folder " << folder->string()
              << ". Use the open window, or close it before starting ORBO again.\n";
    return 3;
  }

  // Serve mode returns before GTK is initialised, so it works without any display.
  if (serve) {
    AppContext ctx;
    run_setup_hooks(ctx);
    // The range check above keeps the value within 0 to 65535, so the cast loses nothing.
    return run_serve(ctx, static_cast<std::uint16_t>(servePort));
  }

  // The desktop entry's name: window managers group the window under it (WM_CLASS, Wayland app id).
  g_set_prgname(kIdentifier);
  g_set_application_name(kProductName);
  // gtk_init_check reports a missing display by returning false, which lets the program print its
  // own message instead.
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "ORBO needs a graphical display, and none was found (is DISPLAY or WAYLAND_DISPLAY set?). "
                 "To use ORBO in a browser instead, start it with --serve.\n";
    return 4;
  }

  mark_start_step("gtk");
  AppContext ctx;
  run_setup_hooks(ctx);
  mark_start_step("setup");
  return run_window(ctx, options);
}
