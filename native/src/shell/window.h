#pragma once
#include <functional>

namespace orbo {

struct AppContext;

struct WindowOptions {
  bool automation = false;  // let WebKitWebDriver drive the window
};

// Runs the one window until it closes. Returns the process exit code.
int run_window(AppContext& ctx, const WindowOptions& options);

}  // namespace orbo
