#pragma once

namespace orbo {

struct AppContext;

// Work that runs once when the program starts, before the page works. Its failures only skip
// work and never stop the program.
void run_setup_hooks(AppContext& ctx);

}  // namespace orbo
