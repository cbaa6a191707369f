// audio_root_dir, choose_audio_location, add_audio, add_audio_folder, audio_present, remove_audio,
// remove_cd_audio
#include <atomic>
#include <memory>

#include "audio/audio_folder.h"
#include "audio/audio_texts.h"
#include "audio/library_ops.h"
#include "audio/library_paths.h"
#include "commands/app_context.h"
#include "commands/command_table.h"

namespace orbo {

namespace {

namespace text = audio::text;

// Each added file becomes {file, name, size}. The file and name pass through lossy_utf8 so that
// they can go into JSON text.
json entries_json(const std::vector<audio::AddedFile>& files) {
  json out = json::array();
  for (const auto& f : files) out.push_back({{"file", audio::lossy_utf8(f.file)}, {"name", audio::lossy_utf8(f.name)}, {"size", f.size}});
  return out;
}

// A failure passes through with its code; a success answers the entry list.
Reply added(Result<std::vector<audio::AddedFile>> r) {
  return r ? Reply::of(entries_json(*r)) : Reply::fail(std::move(r).failure());
}

// Held for the call: the shell may swap the dialogs at start-up while a command runs.
std::shared_ptr<Dialogs> dialogs(AppContext& ctx) {
  // atomic_load takes a shared reference, so a swap of ctx.dialogs during the call cannot free the
  // dialogs in use. A null pointer falls back to CancelledDialogs.
  auto d = std::atomic_load(&ctx.dialogs);
  return d ? d : std::make_shared<CancelledDialogs>();
}

// The entries of a list argument: text, or nothing for anything else.
std::vector<std::optional<std::string>> texts_of(const json& list) {
  // Keeps one slot per input entry, so results line up by index with the files sent. Non-text
  // entries become nullopt instead of failing the whole call.
  std::vector<std::optional<std::string>> out;
  for (const auto& f : list) out.push_back(f.is_string() ? std::optional(f.get<std::string>()) : std::nullopt);
  return out;
}

Reply done(Status s) { return s ? Reply::none() : Reply::fail(std::move(s).failure()); }

}  // namespace

void register_audio_commands(CommandTable& t) {
  t.add({"audio_root_dir", {}, [](const json&, AppContext& ctx) {
           auto root = audio::resolve_audio_folder(ctx.file_scope);
           return root ? Reply::of(audio::path_text(*root)) : Reply::fail(std::move(root).failure());
         }});

  t.add({"choose_audio_location", {}, [](const json&, AppContext& ctx) {
           auto choice = dialogs(ctx)->pick_folder();
           // When no folder is picked, the command answers nothing and the location is left
           // unchanged.
           if (!choice) return Reply::none();
           auto moved = audio::change_location(*choice, ctx.audio_lock, ctx.file_scope);
           return moved ? Reply::of(audio::path_text(*moved)) : Reply::fail(std::move(moved).failure());
         }});

  t.add({"add_audio", {{"cdId", argtype::String}}, [](const json& a, AppContext& ctx) {
           const std::string id = a.at("cdId").get<std::string>();
           // The id is checked before any dialog opens, so a bad id fails without asking the user
           // anything.
           if (!audio::valid_item_id(id)) return Reply::fail(text::kNotCdId);
           auto picked = dialogs(ctx)->pick_files(audio::audio_filter());
           // A dismissed dialog answers an empty list, the same shape as a success that added no
           // files.
           if (!picked) return Reply::of(json::array());
           return added(audio::add_picked_files(id, *picked, ctx.audio_lock, ctx.file_scope));
         }});

  t.add({"add_audio_folder", {{"cdId", argtype::String}}, [](const json& a, AppContext& ctx) {
           const std::string id = a.at("cdId").get<std::string>();
           if (!audio::valid_item_id(id)) return Reply::fail(text::kNotCdId);
           auto picked = dialogs(ctx)->pick_folder();
           if (!picked) return Reply::of(json::array());
           return added(audio::add_picked_folder(id, *picked, ctx.audio_lock, ctx.file_scope));
         }});

  t.add({"audio_present", {{"files", argtype::Array}}, [](const json& a, AppContext& ctx) {
           json out = json::array();
           // Answers one boolean per entry, in the order the entries were sent.
           for (bool here : audio::files_present(texts_of(a.at("files")), ctx.file_scope)) out.push_back(here);
           return Reply::of(std::move(out));
         }});

  t.add({"remove_audio", {{"files", argtype::Array}}, [](const json& a, AppContext& ctx) {
           // Removal runs under the audio lock that every write to the audio library takes.
           return done(audio::remove_files(texts_of(a.at("files")), ctx.audio_lock, ctx.file_scope));
         }});

  t.add({"remove_cd_audio", {{"cdId", argtype::String}}, [](const json& a, AppContext& ctx) {
           return done(audio::remove_item_audio(a.at("cdId").get<std::string>(), ctx.audio_lock, ctx.file_scope));
         }});
}

}  // namespace orbo
