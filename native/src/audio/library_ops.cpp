/*
 * Implements the audio library commands on top of the path and move helpers. Each writing command
 * first takes the audio lock and stops with the busy text when it cannot get it. Library paths are
 * rebuilt from the current audio folder on every call through resolve_audio_folder and
 * library_path_in. Both add commands go through add_sources, which walks a picked folder for
 * sources when one is given and then copies the sources into the item's folder.
 */
#include "audio/library_ops.h"

#include <exception>
#include <iostream>

#include "audio/audio_folder.h"
#include "audio/audio_texts.h"
#include "audio/library_move.h"
#include "audio/library_paths.h"
#include "platform/fs.h"
#include "platform/nofollow.h"

namespace orbo::audio {

namespace {

// The copy part of both add commands, under the audio lock.
Result<std::vector<AddedFile>> add_sources(const std::string& id, const std::optional<std::filesystem::path>& walk_from,
                                           std::vector<Source> sources, BreakableLock& lock, FileScope& scope) {
  auto guard = lock.acquire();
  if (!guard) return err(text::kBusy);
  // The sources of a folder pick are found only now, under the lock, with the resolved library
  // root passed to the walk.
  if (walk_from) {
    ORBO_TRY_ASSIGN(const auto root, resolve_audio_folder(scope));
    ORBO_TRY_ASSIGN(sources, walk_audio_folder(*walk_from, root));
  }
  // The item id is checked here, before anything is copied.
  ORBO_TRY_ASSIGN(const auto folder, resolve_item_folder(id, scope));
  return copy_into_item(id, folder, sources);
}

}  // namespace

const FileFilter& audio_filter() {
  // The same eight extensions that supported_audio_name accepts.
  static const FileFilter f{"Audio", {"mp3", "flac", "wav", "m4a", "aac", "ogg", "oga", "opus"}};
  return f;
}

Result<std::vector<AddedFile>> add_picked_files(const std::string& id, const std::vector<DialogChoice>& picked,
                                                BreakableLock& lock, FileScope& scope) {
  std::vector<Source> sources;
  for (const auto& c : picked) {
    // One unusable choice fails the whole add before anything is copied.
    if (!c.path || !c.path->is_absolute())
      return err(std::string(text::kReadThatFile) + (c.reason.empty() ? "not a local file" : c.reason));
    std::string shown = c.path->filename().native();
    // A file name that is empty or not UTF-8 is passed on as "audio".
    if (shown.empty() || !is_utf8(shown)) shown = "audio";
    sources.push_back({*c.path, shown});
  }
  return add_sources(id, std::nullopt, std::move(sources), lock, scope);
}

Result<std::vector<AddedFile>> add_picked_folder(const std::string& id, const DialogChoice& picked, BreakableLock& lock,
                                                 FileScope& scope) {
  if (!picked.path || !picked.path->is_absolute()) return err(picked.reason.empty() ? "not a local folder" : picked.reason);
  return add_sources(id, *picked.path, {}, lock, scope);
}

Result<std::filesystem::path> change_location(const DialogChoice& picked, BreakableLock& lock, FileScope& scope) {
  if (!picked.path || !picked.path->is_absolute()) return err(text::kLocalFolder);
  // Any exception from move_library becomes the change-failed text; only a std::exception's
  // message is written to stderr.
  try {
    return move_library(*picked.path, lock, scope);
  } catch (const std::exception& e) {
    std::cerr << "ORBO: moving the audio folder failed: " << e.what() << "\n";
    return err(text::kChangeFailed);
  } catch (...) {
    return err(text::kChangeFailed);
  }
}

std::vector<bool> files_present(const std::vector<std::optional<std::string>>& files, FileScope& scope) {
  std::vector<bool> out;
  // The audio folder is resolved lazily, at most once, and only when some entry is text. If that
  // resolve fails, every text entry answers false.
  std::optional<Result<std::filesystem::path>> root;
  for (const auto& f : files) {
    bool here = false;
    if (f) {
      if (!root) root.emplace(resolve_audio_folder(scope));
      if (root->ok()) {
        auto p = library_path_in(root->value(), *f);
        // Only a regular file counts as present; a folder or a missing file gives false.
        here = p.ok() && fs::kind(*p) == fs::Kind::Regular;
      }
    }
    out.push_back(here);
  }
  return out;
}

Status remove_files(const std::vector<std::optional<std::string>>& files, BreakableLock& lock, FileScope& scope) {
  auto guard = lock.acquire();
  if (!guard) return err(text::kBusy);
  for (const auto& f : files) {
    if (!f) return err(text::kNotLibraryFile);
    // The root is resolved again for each file, and the first bad entry stops the removal with the
    // earlier files already gone.
    ORBO_TRY_ASSIGN(const auto root, resolve_audio_folder(scope));
    ORBO_TRY_ASSIGN(const auto p, library_path_in(root, *f));
    auto removed = fs::remove_file(p);
    if (!removed) return err("Could not remove " + path_text(p) + ": " + removed.error());
    // Only the file's own folder is tried, and never the root itself; folders further up stay even
    // if they become empty.
    if (p.parent_path() != root) fs::remove_empty_dir(p.parent_path());
  }
  return {};
}

Status remove_item_audio(const std::string& id, BreakableLock& lock, FileScope& scope) {
  auto guard = lock.acquire();
  if (!guard) return err(text::kBusy);
  ORBO_TRY_ASSIGN(const auto folder, resolve_item_folder(id, scope));
  // A missing item folder is not an error.
  if (fs::lkind(folder) == fs::Kind::Directory) {
    if (auto s = fs::remove_tree(folder); !s) return err(std::string(text::kRemoveCdAudio) + s.error());
  }
  return {};
}

}  // namespace orbo::audio
