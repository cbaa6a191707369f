#include "app/startup.h"

#include <exception>
#include <iostream>

#include "commands/app_context.h"

namespace orbo {

void run_setup_hooks(AppContext& ctx) {
  (void)ctx;
  try {
    // Start-up clean-ups of the families come here.
  } catch (const std::exception& e) {
    std::cerr << "ORBO: a start-up clean-up failed: " << e.what() << "\n";
  }
}

}  // namespace orbo
