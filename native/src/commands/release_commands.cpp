// open_releases
#include <cstdlib>

#include "commands/app_context.h"
#include "commands/command_table.h"
#include "core/build_settings.h"
#include "platform/process.h"

namespace orbo {

namespace {

constexpr const char* kCouldNotOpen = "Could not open the page: ";

// Starts the desktop's URL handler on `address` without a shell and without waiting for it.
// ORBO_URL_OPENER names another handler (tests use a fake one so that no browser starts).
Status open_address(const std::string& address) {
  const char* opener = std::getenv("ORBO_URL_OPENER");
  std::string program = opener && *opener ? opener : "xdg-open";
  SpawnOptions options;
  options.searchPath = true;
  ORBO_TRY_ASSIGN(const pid_t pid, spawn_program({program, address}, options));
  // Nobody waits for the handler; it is reaped when it ends.
  reap_when_done(pid);
  return {};
}

}  // namespace

void register_release_commands(CommandTable& t) {
  t.add({"open_releases", {}, [](const json&, AppContext&) {
           auto s = open_address(BuildSettings::get().releasePageUrl);
           return s ? Reply::none() : Reply::fail(kCouldNotOpen + s.error());
         }});
}

}  // namespace orbo
