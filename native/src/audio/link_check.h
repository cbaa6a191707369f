#pragma once
// The link check: no existing component of a path may be a symbolic link.
#include <filesystem>

#include "core/result.h"

namespace orbo::audio {

// Looks at the path and each of its ancestors up to the root without following links. Missing
// components are skipped; a component that cannot be inspected gives "The audio folder is
// unavailable."; a symbolic link gives "Choose a folder without links or junctions.".
Status check_links(const std::filesystem::path& path);

}  // namespace orbo::audio
