// list_backups, read_backup, recover_collection
#include "commands/app_context.h"
#include "commands/command_table.h"
#include "store/backups.h"

namespace orbo {

void register_backup_commands(CommandTable& t) {
  // Backup text is answered as raw JSON text through json_text, without building a tree.
  t.add({"list_backups", {}, [](const json&, AppContext&) {
           auto list = list_backups();
           return list ? Reply::json_text(std::move(*list)) : Reply::fail(std::move(list).failure());
         }});
  t.add({"read_backup", {{"name", argtype::String}}, [](const json& a, AppContext&) {
           auto text = read_backup(a.at("name").get_ref<const std::string&>());
           return text ? Reply::json_text(std::move(*text)) : Reply::fail(std::move(text).failure());
         }});
  // The backup argument may be null. In that case name stays empty and recover_collection receives
  // nullopt; a string names the backup.
  t.add({"recover_collection", {{"backup", argtype::String | argtype::Null}}, [](const json& a, AppContext& ctx) {
           const json& b = a.at("backup");
           std::optional<std::string> name;
           if (b.is_string()) name = b.get<std::string>();
           auto s = recover_collection(ctx.collection, name);
           return s ? Reply::none() : Reply::fail(std::move(s).failure());
         }});
}

}  // namespace orbo
