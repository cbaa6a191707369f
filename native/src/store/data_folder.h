#pragma once
#include <filesystem>

#include "core/result.h"

namespace orbo {

inline constexpr const char* kIdentifier = "com.zem.collection";

// The per-user application-data folder ($XDG_DATA_HOME, default ~/.local/share).
Result<std::filesystem::path> app_data_root();

// The program's data folder, resolved afresh and created with its parents on every call.
// Errors: "Could not find the data folder: <reason>" / "Could not create <path>: <reason>".
Result<std::filesystem::path> data_folder();

}  // namespace orbo
