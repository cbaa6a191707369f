#pragma once
// Library paths ("<item id>/<file name>") and item folders: the page names files in the audio
// library with these, and each is checked here before anything touches the disk.
#include <filesystem>
#include <string>
#include <string_view>

#include "store/file_scope.h"
#include "core/result.h"

namespace orbo::audio {

// 1 to 64 bytes of ASCII letters, digits, "-" and "_".
bool valid_item_id(std::string_view id);

// The absolute path of a library path. Refuses ("That is not a file in the audio library.") an
// empty text, a drive, a root, "." or ".." parts ("/" and "\" both separate) and any ":"; resolves
// the audio folder (its texts) and runs the link check on the result (its texts).
Result<std::filesystem::path> resolve_library_path(std::string_view library_path, FileScope& scope);

// The folder of an item: refuses a bad id ("That is not a CD id."), then resolves it like a
// library path. The folder need not exist.
Result<std::filesystem::path> resolve_item_folder(std::string_view item_id, FileScope& scope);

// The same, inside an audio folder already resolved (`audio_root` canonical).
Result<std::filesystem::path> library_path_in(const std::filesystem::path& audio_root, std::string_view library_path);

// The file name a copied file gets in the library (control and reserved characters replaced,
// white space trimmed, trailing full stops removed, "audio" when nothing is left).
std::string library_name(std::string_view original);

// Splits a library name into stem and extension (from the last full stop that is not the first
// character, including it).
void split_name(const std::string& name, std::string& stem, std::string& extension);

// mp3, flac, wav, m4a, aac, ogg, oga, opus (ASCII case ignored).
bool supported_audio_name(std::string_view file_name);

}  // namespace orbo::audio
