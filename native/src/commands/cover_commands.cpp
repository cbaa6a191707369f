// covers_root_dir, save_cover, cover_data, tidy_covers, fetch_cover
#include "commands/app_context.h"
#include "commands/command_table.h"
#include "core/build_settings.h"
#include "covers/cover_fetch.h"
#include "covers/cover_store.h"

namespace orbo {

namespace {
// A success becomes a value reply and a failure becomes an error reply carrying the Result's
// failure.
template <typename T>
Reply answer(Result<T> r) {
  return r ? Reply::of(std::move(*r)) : Reply::fail(std::move(r).failure());
}
}  // namespace

// The handlers read arguments with at and get_ref without checking them, because invoke has
// already confirmed that each one is present and a string. A throw would still be turned into a
// failure by guarded.
void register_cover_commands(CommandTable& t) {
  t.add({"covers_root_dir", {}, [](const json&, AppContext&) { return answer(covers_root_dir()); }});
  t.add({"save_cover", {{"data", argtype::String}}, [](const json& a, AppContext& ctx) {
           return answer(save_cover(a.at("data").get_ref<const std::string&>(), &ctx.pending_covers));
         }});
  t.add({"cover_data", {{"file", argtype::String}}, [](const json& a, AppContext&) {
           return answer(cover_data(a.at("file").get_ref<const std::string&>()));
         }});
  t.add({"tidy_covers", {}, [](const json&, AppContext& ctx) { return answer(tidy_covers(&ctx.collection)); }});
  t.add({"fetch_cover", {{"url", argtype::String}}, [](const json& a, AppContext&) {
           // The downloaded cover goes back as raw bytes rather than as a JSON value.
           auto bytes = fetch_cover(a.at("url").get_ref<const std::string&>(), CoverFetchOptions::from(BuildSettings::get()));
           return bytes ? Reply::raw(std::move(*bytes)) : Reply::fail(std::move(bytes).failure());
         }});
}

}  // namespace orbo
