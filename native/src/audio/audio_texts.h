/*
 * Holds the error texts that the audio commands return, as constant C strings in two groups: the
 * library folder and its move, and the audio files of the items. Callers wrap them in err(). The
 * texts that end in ": " are prefixes, and the caller appends a reason or a system error to them.
 */
#pragma once
// The error texts of the audio library commands, in one place.

namespace orbo::audio::text {

// Audio folder and its move.
inline constexpr const char* kSettingUnreadable = "The audio folder setting could not be read.";
inline constexpr const char* kReconnect = "The audio folder is unavailable. Reconnect the drive and try again.";
inline constexpr const char* kUnavailable = "The audio folder is unavailable.";
inline constexpr const char* kNoLinks = "Choose a folder without links or junctions.";
inline constexpr const char* kCreateFolder = "Could not create the audio folder.";
inline constexpr const char* kAllowFolder = "Could not allow the audio folder.";
// Returned by move_library and by each writing command of library_ops when lock.acquire() gives no
// guard.
inline constexpr const char* kBusy = "Audio storage is busy.";
inline constexpr const char* kLocalFolder = "Choose a local folder.";
inline constexpr const char* kAvailableFolder = "Choose an available folder.";
inline constexpr const char* kAppFolder = "Could not read the app folder.";
// Returned by move_library when the target and the current library, or the target and the data
// folder, lie inside one another in either direction.
inline constexpr const char* kOutside = "Choose a folder outside the current library and app data.";
// Returned when an existing ORBO Audio entry cannot be listed without following links, or when it
// has any entry.
inline constexpr const char* kEmptyTarget = "Choose a folder with an empty ORBO Audio subfolder.";
inline constexpr const char* kReadLibrary = "Could not read the audio library.";
inline constexpr const char* kTooManyFiles = "The audio library has too many files.";
// copy_library stops with this at the first symbolic link it meets; the link is neither copied nor
// followed.
inline constexpr const char* kLibraryLink = "The audio library contains a link or junction.";
inline constexpr const char* kTooDeep = "The audio library has too many nested folders.";
inline constexpr const char* kCopyLibrary = "Could not copy the audio library.";
inline constexpr const char* kReadAudioFile = "Could not read the audio file.";
inline constexpr const char* kCreateAudioCopy = "Could not create the audio copy.";
inline constexpr const char* kVerifyAudioCopy = "Could not verify the audio copy.";
// Returned when the empty target cannot be removed just before the rename, for example because
// entries appeared in it after the first check.
inline constexpr const char* kNoLongerEmpty = "The destination folder is no longer empty.";
inline constexpr const char* kFinishCopy = "Could not finish the audio copy.";
inline constexpr const char* kSaveSetting = "Could not save the collection.";
inline constexpr const char* kChangeFailed = "Could not change the audio folder.";

// Audio files of the items.
inline constexpr const char* kNotCdId = "That is not a CD id.";
// Returned by library_path_in for text that has a root, ".", "..", a NUL, a colon or no
// components, and by remove_files for an entry that is not text.
inline constexpr const char* kNotLibraryFile = "That is not a file in the audio library.";
inline constexpr const char* kTooManySources = "Choose at most 5,000 audio files at a time.";
inline constexpr const char* kUnsupported = "Choose supported regular audio files.";
inline constexpr const char* kRegularFolder = "Choose a regular audio folder.";
inline constexpr const char* kOriginalFolder = "Choose an original audio folder outside the ORBO library.";
inline constexpr const char* kReadPickedFolder = "Could not read the audio folder: ";
inline constexpr const char* kSmallerFolder = "Choose a smaller folder (at most 50,000 entries).";
inline constexpr const char* kFewerNested = "Choose a folder with fewer nested folders.";
// add_picked_files appends the dialog's reason to this prefix, or "not a local file" when there is
// no reason.
inline constexpr const char* kReadThatFile = "Could not read that file: ";
// remove_item_audio appends the error from fs::remove_tree to this prefix.
inline constexpr const char* kRemoveCdAudio = "Could not remove the audio of that CD: ";

}  // namespace orbo::audio::text
