// load_data, save_data
#include "commands/app_context.h"
#include "commands/command_table.h"

namespace orbo {

void register_collection_commands(CommandTable& t) {
  // The collection travels as text: the stored text is answered as it is, and the page's text is
  // checked and made canonical in one pass, without building a tree.
  t.add({"load_data", {}, [](const json&, AppContext& ctx) {
           auto text = ctx.collection.load_text();
           return text ? Reply::json_text(std::move(*text)) : Reply::fail(text.error());
         }});
  // A document that cannot be turned into JSON text (invalid UTF-8, a lone surrogate) cannot be saved.
  Command save{"save_data", {{"data", argtype::Any}}, nullptr, nullptr, texts::kCouldNotSave};
  save.runText = [](const std::string& args, const JsonOutline& outline, AppContext& ctx) {
    if (ctx.collection.lock().broken()) return Reply::fail(texts::kCouldNotSave);
    const auto* data = outline.find("data");
    const auto* cds = data->type == JsonOutline::Type::Object ? data->find("cds") : nullptr;
    if (!cds || cds->type != JsonOutline::Type::Array) return Reply::fail(texts::kBadShape);
    auto s = ctx.collection.save_canonical(std::string_view(args).substr(data->begin, data->end - data->begin));
    return s ? Reply::none() : Reply::fail(s.error());
  };
  t.add(std::move(save));
}

}  // namespace orbo
