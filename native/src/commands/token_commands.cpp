// discogs_token, set_discogs_token
#include <cstdlib>

#include "commands/app_context.h"
#include "commands/command_table.h"
#include "store/data_folder.h"
#include "store/token_store.h"

namespace orbo {

namespace {

// ORBO_NO_SECRET_SERVICE keeps the token in the data folder's file (tests, and desktops whose
// secret store should not be asked).
Result<TokenPlace> place() {
  auto folder = data_folder();
  if (!folder) return std::move(folder).failure();
  return TokenPlace{*folder, std::getenv("ORBO_NO_SECRET_SERVICE") == nullptr};
}

}  // namespace

void register_token_commands(CommandTable& t) {
  t.add({"discogs_token", {}, [](const json&, AppContext&) {
           auto p = place();
           if (!p) return Reply::fail(std::move(p).failure());
           auto token = read_token(*p);
           return token ? Reply::of(*token) : Reply::fail(std::move(token).failure());
         }});
  t.add({"set_discogs_token", {{"token", argtype::String}}, [](const json& a, AppContext&) {
           auto p = place();
           if (!p) return Reply::fail(std::move(p).failure());
           auto s = write_token(*p, a.at("token").get_ref<const std::string&>());
           return s ? Reply::none() : Reply::fail(std::move(s).failure());
         }});
}

}  // namespace orbo
