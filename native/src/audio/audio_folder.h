#pragma once
// Where the audio library lives on this computer: the data folder's `audio`, or the folder named
// in `audio-location.json`. Resolved afresh by every audio command.
#include <filesystem>
#include <string>
#include <string_view>

#include "store/file_scope.h"
#include "core/result.h"

namespace orbo::audio {

namespace stdfs = std::filesystem;

inline constexpr const char* kLocationFile = "audio-location.json";
inline constexpr const char* kDefaultFolder = "audio";
inline constexpr const char* kTargetName = "ORBO Audio";

// Finds the audio folder without widening the local-file scope: the default folder is created
// when there is no setting; a configured folder must exist. The answer is the canonical path.
Result<stdfs::path> locate_audio_folder();

// locate_audio_folder(), then lets the page load files below the folder through `scope`.
// The folder is the canonical path. Every audio command starts here.
Result<stdfs::path> resolve_audio_folder(FileScope& scope);

// Allows a folder in the scope once per process (repeated calls add nothing).
void allow_folder(FileScope& scope, const stdfs::path& folder);

// The path as valid UTF-8 text: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const stdfs::path& p);
std::string lossy_utf8(std::string_view bytes);
bool is_utf8(std::string_view bytes);

// Component-wise: `inner` lies inside `outer` or equals it.
bool inside_or_same(const stdfs::path& inner, const stdfs::path& outer);

// realpath(3); empty on failure.
stdfs::path canonical_or_empty(const stdfs::path& p);

}  // namespace orbo::audio
