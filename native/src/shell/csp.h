#pragma once
#include <string>
#include <string_view>

#include "core/build_settings.h"

namespace orbo {

// The page's content security policy. `fileOrigin` is the origin of the local-file addresses.
std::string content_security_policy(const BuildSettings& s, std::string_view scriptHashes, std::string_view styleNonce,
                                    std::string_view fileOrigin);

// The scheme, host and port of an address ("https://api.example.org/v1" -> "https://api.example.org").
std::string origin_of(std::string_view url);

}  // namespace orbo
