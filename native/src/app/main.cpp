// ORBO: the program's entry point. Without options it opens the window; `--automation` lets
// WebKitWebDriver drive it.
#include <gtk/gtk.h>

#include <cstring>
#include <iostream>
#include <string>

#include "app/single_instance.h"
#include "app/startup.h"
#include "commands/app_context.h"
#include "core/build_settings.h"
#include "shell/window.h"
#include "store/data_folder.h"

namespace {

void usage() {
  std::cout << "Usage: orbo [--automation]\n"
               "  --automation   allow WebKitWebDriver to drive the window\n"
               "  --version      print the version\n";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orbo;
  WindowOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--automation") {
      options.automation = true;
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

  auto folder = data_folder();
  if (!folder) {
    std::cerr << "error while running ORBO: " << folder.error() << "\n";
    return 1;
  }
  SingleInstance instance(*folder);
  if (!instance.acquired()) {
    std::cerr << "ORBO is already running for the data folder " << folder->string()
              << ". Use the open window, or close it before starting ORBO again.\n";
    return 3;
  }

  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "ORBO needs a graphical display, and none was found (is DISPLAY or WAYLAND_DISPLAY set?).\n";
    return 4;
  }

  AppContext ctx;
  run_setup_hooks(ctx);
  int code = run_window(ctx, options);
  if (code == 101) std::cerr << "error while running ORBO\n";
  return code;
}
