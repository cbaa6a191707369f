// open_releases
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <thread>

#include "commands/app_context.h"
#include "commands/command_table.h"
#include "core/build_settings.h"
#include "platform/fs.h"
#include "platform/process.h"

extern char** environ;

namespace orbo {

namespace {

constexpr const char* kCouldNotOpen = "Could not open the page: ";

// Starts the desktop's URL handler on `address` without a shell and without waiting for it.
// ORBO_URL_OPENER names another handler (tests use a fake one so that no browser starts).
Status open_address(const std::string& address) {
  const char* opener = std::getenv("ORBO_URL_OPENER");
  std::string program = opener && *opener ? opener : "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(address.c_str()), nullptr};

  CleanSpawnAttributes attr;
  if (!attr.ok()) return err(fs::reason(ENOMEM));
  pid_t pid = 0;
  int e = posix_spawnp(&pid, program.c_str(), nullptr, attr.get(), argv, environ);
  if (e != 0) return err(fs::reason(e));
  // Nobody waits for the handler; a detached waiter reaps it when it ends.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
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
