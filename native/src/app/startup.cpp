#include "app/startup.h"

#include <exception>
#include <iostream>

#include "cd/cleanup.h"
#include "commands/app_context.h"
#include "store/data_folder.h"
#include "store/leftovers.h"

namespace orbo {

void run_setup_hooks(AppContext& ctx) {
  try {
    // Temporary files of writes a killed program never finished; nothing is saved meanwhile.
    if (auto guard = ctx.collection.lock().acquire())
      if (auto dir = data_folder()) remove_stale_temporaries(*dir);
  } catch (const std::exception& e) {
    std::cerr << "ORBO: a start-up clean-up failed: " << e.what() << "\n";
  }
  try {
    // Work folders of CD imports that did not finish, and adopted files of items never saved.
    cd::cleanup_abandoned_imports();
  } catch (const std::exception& e) {
    std::cerr << "ORBO: a start-up clean-up failed: " << e.what() << "\n";
  }
}

}  // namespace orbo
