#pragma once
// What the audio commands do to the library, each under the audio lock where it writes: adding
// files or a folder's files to an item, moving the library, asking which files are here, and
// removing files or an item's whole folder. The command layer only turns arguments and answers
// into JSON.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_add.h"
#include "audio/dialogs.h"
#include "core/breakable_lock.h"
#include "core/result.h"
#include "store/file_scope.h"

namespace orbo::audio {

// The file types the add dialog offers.
const FileFilter& audio_filter();

// Files the person picked, copied into the item `id`'s folder.
Result<std::vector<AddedFile>> add_picked_files(const std::string& id, const std::vector<DialogChoice>& picked,
                                                BreakableLock& lock, FileScope& scope);
// The audio files of a picked folder (and its subfolders), copied into the item `id`'s folder.
Result<std::vector<AddedFile>> add_picked_folder(const std::string& id, const DialogChoice& picked, BreakableLock& lock,
                                                 FileScope& scope);

// Moves the library to `picked` (which must be a local folder); the new folder.
Result<std::filesystem::path> change_location(const DialogChoice& picked, BreakableLock& lock, FileScope& scope);

// For each entry: a library path whose file is here. Entries that are not text are not.
std::vector<bool> files_present(const std::vector<std::optional<std::string>>& files, FileScope& scope);

// Removes library files (each a library path; nothing for an entry that is not text); a folder
// left empty goes too. Stops at the first failure.
Status remove_files(const std::vector<std::optional<std::string>>& files, BreakableLock& lock, FileScope& scope);

// Removes the folder of the item `id` with everything in it.
Status remove_item_audio(const std::string& id, BreakableLock& lock, FileScope& scope);

}  // namespace orbo::audio
