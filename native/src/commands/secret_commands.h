#pragma once
// secret_get, secret_set: secrets of this computer's user (the account session) in the desktop's
// secret store (the Secret Service, as for the Discogs token). Without one, or with
// ORBO_NO_SECRET_SERVICE set, both commands fail with kNoSecretStore and the page keeps its own copy.
#include <functional>
#include <optional>
#include <string>

#include "commands/command_table.h"
#include "core/result.h"

namespace orbo {

inline constexpr const char* kNoSecretStore = "secret_store_unavailable";

struct SecretBackend {
  std::function<Result<std::optional<std::string>>(const std::string& name)> lookup;
  // No value: the secret is removed.
  std::function<Status(const std::string& name, const std::optional<std::string>& value)> store;
};

// Replaces the store (tests); an empty backend means there is none.
void set_secret_backend(SecretBackend backend);
void register_secret_commands(CommandTable& t);

}  // namespace orbo
