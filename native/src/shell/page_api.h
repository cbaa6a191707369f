#pragma once
#include <string>

#include "core/build_settings.h"

namespace orbo {

// The script that gives the page its API object (window.__ORBO_SHELL__): invoke, version,
// setTheme, fileUrl, pathSeparator and the service settings. `firstLoad`, when not empty, is the
// token of the bulk address where the collection read at start waits for the page's first
// load_data (fetched once, at document start; a page loaded again asks the usual way).
std::string page_api_script(const BuildSettings& settings, const std::string& fileBaseUrl,
                            const std::string& firstLoad = "");

}  // namespace orbo
