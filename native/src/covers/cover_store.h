#pragma once
// The covers folder: pictures stored as files named after their own content.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/fs.h"

namespace orbo {

class CollectionStore;

namespace texts {
inline constexpr const char* kNotAPicture = "That is not a picture.";
inline constexpr const char* kPictureTooLarge = "The picture is too large.";
inline constexpr const char* kCouldNotSaveCover = "Could not save the cover: ";
inline constexpr const char* kNotACoverFile = "That is not a cover file.";
inline constexpr const char* kCouldNotReadCover = "Could not read the cover: ";
inline constexpr const char* kCoversLinked =
    "The covers folder in ORBO's data folder is a link or junction. ORBO keeps covers only in a real folder.";
}  // namespace texts

inline constexpr const char* kCoversFolder = "covers";
inline constexpr std::size_t kMaxPictureBytes = 5'242'880;

// 64-bit FNV-1a.
std::uint64_t fnv1a64(std::string_view bytes);

// <16 hex digits of the hash>-<byte count>.<extension>
std::string cover_file_name(std::string_view bytes, std::string_view extension);

// The rule for cover names that come from the page; a name that passes stays inside the folder.
bool is_cover_file_name(std::string_view name);

// The covers folder in the data folder, created with its parents when missing; refused when it is
// a link.
Result<std::filesystem::path> covers_folder();
// The same folder, open: every cover is reached from it, never through a link.
Result<UniqueFd> open_covers_folder();

// The covers folder's path as text (bytes that are not UTF-8 become U+FFFD).
Result<std::string> covers_root_dir();

// Stores the picture of a data URL and answers the cover file name.
// With `pending`, the new file's flush is left to whoever saves a document naming it (the
// collection save flushes them first); without, the file is flushed before the answer.
Result<std::string> save_cover(std::string_view dataUrl, fs::PendingFlushes* pending = nullptr);

// The cover file as a data URL.
Result<std::string> cover_data(std::string_view file);

// Deletes the cover files that no collection text names; answers how many went.
// With `store`, a collection text it has already checked is not checked again.
Result<std::int64_t> tidy_covers(const CollectionStore* store = nullptr);

}  // namespace orbo
