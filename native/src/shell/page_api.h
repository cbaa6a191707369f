#pragma once
#include <string>

#include "core/build_settings.h"

namespace orbo {

// The script that gives the page its API object (window.__ORBO_SHELL__): invoke, version,
// setTheme, fileUrl, pathSeparator and the service settings.
std::string page_api_script(const BuildSettings& settings, const std::string& fileBaseUrl);

}  // namespace orbo
