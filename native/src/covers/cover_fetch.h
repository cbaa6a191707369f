#pragma once
// Downloading a cover picture from the Discogs picture hosts, whose pictures the page may not read.
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace orbo {

struct BuildSettings;

namespace texts {
inline constexpr const char* kNotAWebAddress = "That is not a web address.";
inline constexpr const char* kOnlyDiscogs = "Only Discogs cover pictures can be downloaded.";
inline constexpr const char* kCouldNotDownload = "Could not download the cover: ";
inline constexpr const char* kAddressNotAPicture = "That address is not a picture.";
}  // namespace texts

struct CoverFetchOptions {
  std::vector<std::string> hosts;  // allowed host names, exact
  std::string userAgent;
  long timeoutMs = 20000;          // the whole exchange, connecting to the last byte
  long maxRedirects = 10;
  std::string caFile;                  // trust these certificates instead of the system's (tests)
  std::vector<std::string> connectTo;  // libcurl CONNECT_TO entries (tests)

  static CoverFetchOptions from(const BuildSettings& s);
};

// "404 Not Found"; "599 <unknown status code>" for a code without a standard phrase.
std::string status_text(long code);

// The picture's bytes as they came.
Result<std::string> fetch_cover(std::string_view url, const CoverFetchOptions& options);

}  // namespace orbo
