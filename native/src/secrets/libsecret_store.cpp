/*
 * Connects secret_get and secret_set to libsecret. One static schema keys every secret by a single
 * "name" attribute. lookup and store call the synchronous password functions, and
 * use_libsecret_store registers the pair as the secret backend. Any GError is freed and reported
 * only as kNoSecretStore.
 */
#include "secrets/libsecret_store.h"

#include <libsecret/secret.h>

#include "commands/secret_commands.h"

namespace orbo {

namespace {

const SecretSchema* schema() {
  // The schema is built once and shared by every call, so a stored item is found again by the same
  // name attribute. The null entry ends the attribute list.
  static const SecretSchema s = {"com.zem.collection.Secret",
                                 SECRET_SCHEMA_NONE,
                                 {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// The error's text stays out of the answer (and of every log): it only says that no store answered.
Status failed(GError* e) {
  g_error_free(e);
  return err(kNoSecretStore);
}

Result<std::optional<std::string>> lookup(const std::string& name) {
  GError* e = nullptr;
  gchar* found = secret_password_lookup_sync(schema(), nullptr, &e, "name", name.c_str(), nullptr);
  if (e) {
    g_error_free(e);
    return err(kNoSecretStore);
  }
  // No error and no match means nothing is stored under that name; the answer is an empty
  // optional, not a failure.
  if (!found) return std::optional<std::string>();
  // The text is copied before secret_password_free releases libsecret's buffer.
  std::optional<std::string> value{std::string(found)};
  secret_password_free(found);
  return value;
}

Status store(const std::string& name, const std::optional<std::string>& value) {
  GError* e = nullptr;
  if (!value) {
    // An absent value clears the stored item instead of storing an empty one.
    secret_password_clear_sync(schema(), nullptr, &e, "name", name.c_str(), nullptr);
  } else {
    const std::string label = "ORBO (" + name + ")";
    secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value->c_str(), nullptr, &e, "name", name.c_str(), nullptr);
  }
  if (e) return failed(e);
  return {};
}

}  // namespace

void use_libsecret_store() { set_secret_backend({lookup, store}); }

}  // namespace orbo
