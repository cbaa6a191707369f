// load_data, save_data
#include "commands/app_context.h"
#include "commands/command_table.h"

namespace orbo {

void register_collection_commands(CommandTable& t) {
  t.add({"load_data", {}, [](const json&, AppContext& ctx) {
           auto doc = ctx.collection.load();
           return doc ? Reply::of(std::move(*doc)) : Reply::fail(doc.error());
         }});
  t.add({"save_data", {{"data", argtype::Any}}, [](const json& a, AppContext& ctx) {
           auto s = ctx.collection.save(a.at("data"));
           return s ? Reply::none() : Reply::fail(s.error());
         }});
}

}  // namespace orbo
