#pragma once
// The Discogs personal access token of this computer. It never enters the collection document, its
// backups or exports: it lives in the desktop's secret store (Secret Service) when one answers, else
// in a file of the data folder that only its owner may read.
#include <filesystem>
#include <string>

#include "core/result.h"

namespace orbo {

inline constexpr const char* kTokenFile = "discogs-token";

// Whether a text may be stored as a token (empty: no token). Letters, digits, "-" and "_", at most 200.
bool token_text_ok(const std::string& token);

// Where the token is kept when no secret store answers; tests point both at their own folder.
struct TokenPlace {
  std::filesystem::path folder;  // the data folder
  bool useSecretService = true;  // false: the file only
};

// The stored token, or "" when there is none.
Result<std::string> read_token(const TokenPlace& place);
// Stores the token ("" forgets it), and removes it from the place it does not go to.
Status write_token(const TokenPlace& place, const std::string& token);

}  // namespace orbo
