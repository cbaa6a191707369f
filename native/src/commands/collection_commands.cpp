// load_data, save_data, save_changes, prepare_changes
#include <cstdio>

#include "commands/app_context.h"
#include "commands/command_table.h"
#include "store/doc_cache.h"

namespace orbo {

namespace {
// About 20,000 items of the usual size.
constexpr std::size_t kPrepareChangesUpTo = std::size_t{32} << 20;
}  // namespace

void register_collection_commands(CommandTable& t) {
  // The collection travels as text: the stored text is answered as it is, and the page's text is
  // checked and made canonical in one pass, without building a tree.
  t.add({"load_data", {}, [](const json&, AppContext& ctx) {
           auto text = ctx.collection.load_text();
           return text ? Reply::json_text(std::move(*text)) : Reply::fail(std::move(text).failure());
         }});
  // A document that cannot be turned into JSON text (invalid UTF-8, a lone surrogate) cannot be saved.
  Command save{"save_data", {{"data", argtype::Any}}, nullptr, nullptr, texts::kCouldNotSave};
  save.runText = [](const std::string& args, const JsonOutline& outline, AppContext& ctx) {
    if (ctx.collection.lock().broken()) return Reply::fail(texts::kCouldNotSave);
    const auto* data = outline.find("data");
    const auto* cds = data->type == JsonOutline::Type::Object ? data->find("cds") : nullptr;
    if (!cds || cds->type != JsonOutline::Type::Array) return Reply::fail(texts::kBadShape);
    auto s = ctx.collection.save_canonical(std::string_view(args).substr(data->begin, data->end - data->begin));
    return s ? Reply::none() : Reply::fail(std::move(s).failure());
  };
  t.add(std::move(save));

  // A change to the document last read or written here: items added or replaced (`put`), ids
  // taken out (`removed`), where new items go (`front`, or the whole `order`), the number of items
  // after it (`count`), and `meta` and `sync` when they changed. Only the changed items are turned
  // into text; the whole file is written as save_data writes it. "collection_changed" when the
  // file is not the one the change was made for: the page then sends the whole document.
  Command change{"save_changes", {{"put", argtype::Array}, {"removed", argtype::Array}, {"count", argtype::Number}}, nullptr, nullptr,
                 texts::kCouldNotSave};
  change.runText = [](const std::string& args, const JsonOutline& outline, AppContext& ctx) {
    if (ctx.collection.lock().broken()) return Reply::fail(texts::kCouldNotSave);
    auto c = read_change(args, outline);
    if (!c) return Reply::fail(std::move(c).failure());
    std::optional<DocCache::Next> next;
    std::uint64_t revision = 0;
    auto derive = [&](const CollectionStore::CurrentBytes& current, std::optional<std::uint64_t> sameAs,
                      std::vector<std::string_view>& out) -> Status {
      if (!sameAs || (c->base && *c->base != *sameAs)) return err(ErrorCode::Changed, texts::kChanged);
      if (!ctx.doc_cache.holds(*sameAs)) {
        // The cache is made from the file's text, which must be the text that hash stands for.
        const std::string* text = current();
        if (!text || !ctx.collection.checked(*text) || !ctx.doc_cache.build(*text, *sameAs)) return err(ErrorCode::Changed, texts::kChanged);
      }
      ORBO_TRY_ASSIGN(next, ctx.doc_cache.apply(*c));
      out = next->pieces();
      return {};
    };
    auto saved = [&](std::uint64_t hash) {
      ctx.doc_cache.keep(std::move(*next), hash);
      revision = hash;
    };
    if (auto s = ctx.collection.save_derived(derive, saved); !s) return Reply::fail(std::move(s).failure());
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(revision));
    return Reply::of(json{{"revision", hex}});
  };
  t.add(std::move(change));

  // Makes ready what save_changes needs (the item texts of the document last read or written), so
  // that the first change after a start does not wait for it. Nothing happens when it is ready,
  // when the file is not that document any more, or for a document so large that holding its item
  // texts long before a change needs them would cost too much memory (the first change makes them).
  t.add({"prepare_changes", {}, [](const json&, AppContext& ctx) {
           ctx.collection.with_known_text(
               kPrepareChangesUpTo, [&](std::uint64_t hash) { return !ctx.doc_cache.holds(hash); },
               [&](std::string_view text, std::uint64_t hash) { ctx.doc_cache.build(text, hash); });
           return Reply::none();
         }});
}

}  // namespace orbo
