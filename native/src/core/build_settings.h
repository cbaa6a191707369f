#pragma once
// Addresses of outside services and other values fixed at build time. The defaults come from
// settings/build-settings.json; a JSON file named by ORBO_SETTINGS_FILE may override any key
// (tests point the services at local stand-ins that way).
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace orbo {

struct BuildSettings {
  std::string discogsApi;
  std::string musicBrainz;
  std::string coverArtArchive;
  std::vector<std::string> coverArchiveHosts;
  std::string accountUrl;
  std::string accountKey;
  std::string releaseCheckUrl;
  std::string releasePageUrl;
  std::string projectPage;
  std::vector<std::string> coverHosts;
  // Downloading covers: only tests change these, through the override file (a private CA for
  // a local stand-in, where to connect instead of the named host, a shorter time-out).
  std::string coverCaFile;
  std::vector<std::string> coverConnectTo;
  long coverTimeoutMs = 20000;

  // Defaults merged with the override file, if any. A broken override file is ignored with a
  // warning on standard error so that the program still starts.
  static const BuildSettings& get();
  static BuildSettings from_json(const nlohmann::json& merged);
  // The values the page needs (everything but nothing secret beyond the publishable key).
  nlohmann::json to_page_json() const;
};

inline constexpr const char* kVersion = "0.3.0";
inline constexpr const char* kProductName = "ORBO";

}  // namespace orbo
