#pragma once
// The verified copy of one file into the audio library: used by a move of the library and by the
// adoption of ripped CD tracks.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/result.h"

namespace orbo::audio {

// Copies `source` to `destination`, which must not exist yet, flushes the copy to the disk, then
// reads both again and compares them byte for byte. Both paths must be absolute.
//
// Errors (exact texts):
//   the link check's texts for either path ("Choose a folder without links or junctions.",
//   "The audio folder is unavailable."),
//   "Could not read the audio file."   the source cannot be opened,
//   "Could not create the audio copy." the destination cannot be created (also when it exists),
//   "Could not verify the audio copy." copying, flushing or comparing failed or the bytes differ;
//                                      the destination is deleted again.
// No link is followed, not even one planted in a parent folder after the check. The caller holds
// the audio lock.
Status verified_copy(const std::filesystem::path& source, const std::filesystem::path& destination);

// Like verified_copy, and on success reports the number of bytes copied. With `flush` false the
// copy is not flushed here: the caller flushes many copies at once (syncfs) and treats a failure
// of that flush as "Could not verify the audio copy.".
Status verified_copy(const std::filesystem::path& source, const std::filesystem::path& destination,
                     std::uint64_t& bytes_copied, bool flush = true);

// The same between two open folders (opened without following links): `source_name` in
// `source_dir` to the new `destination_name` in `destination_dir`. The final names are never
// followed either. Used by the library copy, which opens each folder once.
Status verified_copy_at(int source_dir, const std::string& source_name, int destination_dir,
                        const std::string& destination_name, std::uint64_t& bytes_copied, bool flush = true);

namespace testing_hooks {
// Called after the copy is flushed and before the comparison (tests change a file there).
void set_before_compare(std::function<void(const std::filesystem::path& source,
                                           const std::filesystem::path& destination)> hook);
}  // namespace testing_hooks

}  // namespace orbo::audio
