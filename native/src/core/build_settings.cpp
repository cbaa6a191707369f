/*
 * Builds the program's settings once, from the built-in default JSON merged with an optional
 * override file named by ORBO_SETTINGS_FILE. Each field is then read leniently from the merged
 * object. The merge is shallow: update replaces top-level keys whole, so an override "coverHosts"
 * replaces the entire list rather than adding to it.
 */
#include "core/build_settings.h"

#include <cstdlib>
#include <fstream>
#include <iostream>

#include "build_settings_default.h"  // generated: kDefaultSettingsJson

namespace orbo {

using json = nlohmann::json;

// A missing or non-array key gives an empty list, and non-string elements are skipped. For
// example, ["a",1,"b"] gives {"a","b"}.
static std::vector<std::string> strings(const json& j, const char* key) {
  std::vector<std::string> out;
  if (auto it = j.find(key); it != j.end() && it->is_array())
    for (const auto& v : *it)
      if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

// A missing or non-string key gives an empty string.
static std::string str(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

BuildSettings BuildSettings::from_json(const json& j) {
  BuildSettings s;
  s.discogsApi = str(j, "discogsApi");
  s.musicBrainz = str(j, "musicBrainz");
  s.coverArtArchive = str(j, "coverArtArchive");
  s.coverArchiveHosts = strings(j, "coverArchiveHosts");
  s.accountUrl = str(j, "accountUrl");
  s.accountKey = str(j, "accountKey");
  s.releaseCheckUrl = str(j, "releaseCheckUrl");
  s.releasePageUrl = str(j, "releasePageUrl");
  s.projectPage = str(j, "projectPage");
  s.coverHosts = strings(j, "coverHosts");
  s.coverCaFile = str(j, "coverCaFile");
  s.coverConnectTo = strings(j, "coverConnectTo");
  // Only a positive integer is taken. Values such as 0, -5, 1.5 or "20" leave the default of
  // 20000.
  if (auto it = j.find("coverTimeoutMs"); it != j.end() && it->is_number_integer() && it->get<long>() > 0)
    s.coverTimeoutMs = it->get<long>();
  return s;
}

const BuildSettings& BuildSettings::get() {
  static const BuildSettings settings = [] {
    json merged = json::parse(kDefaultSettingsJson);
    if (const char* path = std::getenv("ORBO_SETTINGS_FILE"); path && *path) {
      std::ifstream in(path);
      // Parsing without exceptions yields a discarded value when the file cannot be read or
      // parsed. That value is not an object, so the file is ignored with a warning.
      json over = json::parse(in, nullptr, false);
      if (over.is_object())
        merged.update(over);
      else
        std::cerr << "ORBO: ignoring the settings file " << path << ": it is not a JSON object\n";
    }
    return from_json(merged);
  }();
  return settings;
}

// Only these six values reach the page. The release page, the project page and the cover-download
// settings are used by native code alone.
json BuildSettings::to_page_json() const {
  return json{{"discogsApi", discogsApi},           {"musicBrainz", musicBrainz},
              {"coverArtArchive", coverArtArchive}, {"accountUrl", accountUrl},
              {"accountKey", accountKey},           {"releaseCheckUrl", releaseCheckUrl}};
}

}  // namespace orbo
