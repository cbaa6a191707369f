#include "app/startup.h"

#include <exception>
#include <iostream>

#include "cd/cleanup.h"
#include "commands/app_context.h"

namespace orbo {

void run_setup_hooks(AppContext& ctx) {
  (void)ctx;
  try {
    // Work folders of CD imports that did not finish, and adopted files of items never saved.
    cd::cleanup_abandoned_imports();
  } catch (const std::exception& e) {
    std::cerr << "ORBO: a start-up clean-up failed: " << e.what() << "\n";
  }
}

}  // namespace orbo
