// audio_root_dir, choose_audio_location, add_audio, add_audio_folder, audio_present, remove_audio,
// remove_cd_audio
#include <atomic>
#include <exception>
#include <memory>
#include <iostream>

#include "audio/audio_add.h"
#include "audio/audio_folder.h"
#include "audio/audio_texts.h"
#include "audio/library_move.h"
#include "audio/library_paths.h"
#include "audio/safe_fs.h"
#include "commands/app_context.h"
#include "commands/command_table.h"
#include "platform/fs.h"

namespace orbo {

namespace {

namespace text = audio::text;

const FileFilter& audio_filter() {
  static const FileFilter f{"Audio", {"mp3", "flac", "wav", "m4a", "aac", "ogg", "oga", "opus"}};
  return f;
}

json entries_json(const std::vector<audio::AddedFile>& files) {
  json out = json::array();
  for (const auto& f : files) out.push_back({{"file", audio::lossy_utf8(f.file)}, {"name", audio::lossy_utf8(f.name)}, {"size", f.size}});
  return out;
}

// Held for the call: the shell may swap the dialogs at start-up while a command runs.
std::shared_ptr<Dialogs> dialogs(AppContext& ctx) {
  auto d = std::atomic_load(&ctx.dialogs);
  return d ? d : std::make_shared<CancelledDialogs>();
}

// The copy part of both add commands, under the audio lock.
Reply add_sources(AppContext& ctx, const std::string& id, const std::optional<std::filesystem::path>& walk_from,
                  std::vector<audio::Source> sources) {
  auto guard = ctx.audio_lock.acquire();
  if (!guard) return Reply::fail(text::kBusy);
  if (walk_from) {
    auto root = audio::resolve_audio_folder(ctx.file_scope);
    if (!root) return Reply::fail(root.error());
    auto found = audio::walk_audio_folder(*walk_from, *root);
    if (!found) return Reply::fail(found.error());
    sources = std::move(*found);
  }
  auto folder = audio::resolve_item_folder(id, ctx.file_scope);
  if (!folder) return Reply::fail(folder.error());
  auto added = audio::copy_into_item(id, *folder, sources);
  if (!added) return Reply::fail(added.error());
  return Reply::of(entries_json(*added));
}

}  // namespace

void register_audio_commands(CommandTable& t) {
  t.add({"audio_root_dir", {}, [](const json&, AppContext& ctx) {
           auto root = audio::resolve_audio_folder(ctx.file_scope);
           return root ? Reply::of(audio::path_text(*root)) : Reply::fail(root.error());
         }});

  t.add({"choose_audio_location", {}, [](const json&, AppContext& ctx) {
           auto choice = dialogs(ctx)->pick_folder();
           if (!choice) return Reply::none();
           if (!choice->path || !choice->path->is_absolute()) return Reply::fail(text::kLocalFolder);
           try {
             auto moved = audio::move_library(*choice->path, ctx.audio_lock, ctx.file_scope);
             return moved ? Reply::of(audio::path_text(*moved)) : Reply::fail(moved.error());
           } catch (const std::exception& e) {
             std::cerr << "ORBO: moving the audio folder failed: " << e.what() << "\n";
             return Reply::fail(text::kChangeFailed);
           } catch (...) {
             return Reply::fail(text::kChangeFailed);
           }
         }});

  t.add({"add_audio", {{"cdId", argtype::String}}, [](const json& a, AppContext& ctx) {
           const std::string id = a.at("cdId").get<std::string>();
           if (!audio::valid_item_id(id)) return Reply::fail(text::kNotCdId);
           auto picked = dialogs(ctx)->pick_files(audio_filter());
           if (!picked) return Reply::of(json::array());
           std::vector<audio::Source> sources;
           for (const auto& c : *picked) {
             if (!c.path || !c.path->is_absolute())
               return Reply::fail(std::string(text::kReadThatFile) + (c.reason.empty() ? "not a local file" : c.reason));
             std::string shown = c.path->filename().native();
             if (shown.empty() || !audio::is_utf8(shown)) shown = "audio";
             sources.push_back({*c.path, shown});
           }
           return add_sources(ctx, id, std::nullopt, std::move(sources));
         }});

  t.add({"add_audio_folder", {{"cdId", argtype::String}}, [](const json& a, AppContext& ctx) {
           const std::string id = a.at("cdId").get<std::string>();
           if (!audio::valid_item_id(id)) return Reply::fail(text::kNotCdId);
           auto picked = dialogs(ctx)->pick_folder();
           if (!picked) return Reply::of(json::array());
           if (!picked->path || !picked->path->is_absolute())
             return Reply::fail(picked->reason.empty() ? "not a local folder" : picked->reason);
           return add_sources(ctx, id, *picked->path, {});
         }});

  t.add({"audio_present", {{"files", argtype::Array}}, [](const json& a, AppContext& ctx) {
           json out = json::array();
           std::optional<Result<std::filesystem::path>> root;
           for (const auto& f : a.at("files")) {
             bool here = false;
             if (f.is_string()) {
               if (!root) root.emplace(audio::resolve_audio_folder(ctx.file_scope));
               if (root->ok()) {
                 auto p = audio::library_path_in(root->value(), f.get<std::string>());
                 here = p.ok() && fs::kind(*p) == fs::Kind::Regular;
               }
             }
             out.push_back(here);
           }
           return Reply::of(std::move(out));
         }});

  t.add({"remove_audio", {{"files", argtype::Array}}, [](const json& a, AppContext& ctx) {
           auto guard = ctx.audio_lock.acquire();
           if (!guard) return Reply::fail(text::kBusy);
           for (const auto& f : a.at("files")) {
             if (!f.is_string()) return Reply::fail(text::kNotLibraryFile);
             auto root = audio::resolve_audio_folder(ctx.file_scope);
             if (!root) return Reply::fail(root.error());
             auto p = audio::library_path_in(*root, f.get<std::string>());
             if (!p) return Reply::fail(p.error());
             auto removed = audio::remove_file(*p);
             if (!removed) return Reply::fail("Could not remove " + audio::path_text(*p) + ": " + removed.error());
             if (p->parent_path() != *root) audio::remove_empty_dir(p->parent_path());
           }
           return Reply::none();
         }});

  t.add({"remove_cd_audio", {{"cdId", argtype::String}}, [](const json& a, AppContext& ctx) {
           auto guard = ctx.audio_lock.acquire();
           if (!guard) return Reply::fail(text::kBusy);
           auto folder = audio::resolve_item_folder(a.at("cdId").get<std::string>(), ctx.file_scope);
           if (!folder) return Reply::fail(folder.error());
           if (fs::lkind(*folder) == fs::Kind::Directory) {
             if (auto s = audio::remove_tree(*folder); !s) return Reply::fail(std::string(text::kRemoveCdAudio) + s.error());
           }
           return Reply::none();
         }});
}

}  // namespace orbo
