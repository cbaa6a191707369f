#pragma once
// File work that never follows a symbolic link, not even one planted in a parent folder after the
// path was checked (the audio library, the CD import folders): folders are opened one component
// at a time with O_NOFOLLOW and files are created, opened and removed relative to those handles.
#include <filesystem>
#include <string>

#include "core/result.h"
#include "platform/fs.h"
#include "platform/unique_fd.h"

namespace orbo::fs {

namespace stdfs = std::filesystem;

// Opens an absolute folder path without following a link in any component. The error is errno.
Result<UniqueFd> open_dir_nofollow(const stdfs::path& dir, int* error_number = nullptr);

// Opens a regular file for reading without following a link in any component.
Result<UniqueFd> open_file_nofollow(const stdfs::path& file, int* error_number = nullptr);

// Creates a new file (it must not exist) without following a link in any component.
// `error_number` receives errno on failure (EEXIST when the name is taken).
Result<UniqueFd> create_new_file(const stdfs::path& file, int* error_number = nullptr);

// Removes a file (not a folder) without following links in the parents; true when it was there.
// The error is the system's reason; a missing file is not an error (the answer is then false).
Result<bool> remove_file(const stdfs::path& file);

// Removes a folder only when it is empty; failures are ignored.
void remove_empty_dir(const stdfs::path& dir);

// Removes a folder with everything in it; links inside are removed, never followed. A missing
// folder is not an error. The error is the system's reason.
Status remove_tree(const stdfs::path& dir);

}  // namespace orbo::fs
