// secret_get, secret_set
#include "commands/secret_commands.h"

#include <cstdlib>
#include <mutex>

#include "commands/app_context.h"

#ifdef ORBO_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

namespace orbo {

namespace {

#ifdef ORBO_HAVE_LIBSECRET
// Each secret is identified by its single string attribute "name". The entry with a nullptr name
// ends the attribute list, as libsecret requires.
const SecretSchema* schema() {
  static const SecretSchema s = {"org.orbo.Secret",
                                 SECRET_SCHEMA_NONE,
                                 {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// The error's own text stays out of the answer and of every log: it only means no store answered.
Result<std::optional<std::string>> service_lookup(const std::string& name) {
  GError* e = nullptr;
  gchar* found = secret_password_lookup_sync(schema(), nullptr, &e, "name", name.c_str(), nullptr);
  // Every GError is reported the same way, as kNoSecretStore, after it is freed.
  if (e) {
    g_error_free(e);
    return err(kNoSecretStore);
  }
  // No result and no error means nothing is stored under that name, and secret_get then answers
  // none.
  if (!found) return std::optional<std::string>();
  // The value is copied into a std::string before the store's buffer is freed.
  std::optional<std::string> value{std::string(found)};
  secret_password_free(found);
  return value;
}

Status service_store(const std::string& name, const std::optional<std::string>& value) {
  GError* e = nullptr;
  // An absent value clears the entry instead of storing one.
  if (!value) {
    secret_password_clear_sync(schema(), nullptr, &e, "name", name.c_str(), nullptr);
  } else {
    // The label is the visible title of the entry in the desktop's store, for example "ORBO
    // (zem.session)".
    const std::string label = "ORBO (" + name + ")";
    secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value->c_str(), nullptr, &e, "name", name.c_str(), nullptr);
  }
  if (e) {
    g_error_free(e);
    return err(kNoSecretStore);
  }
  return {};
}
#endif

// Without libsecret, or with ORBO_NO_SECRET_SERVICE set, the backend is empty. Its unset functions
// make both commands fail with kNoSecretStore.
SecretBackend default_backend() {
#ifdef ORBO_HAVE_LIBSECRET
  if (std::getenv("ORBO_NO_SECRET_SERVICE") == nullptr) return {service_lookup, service_store};
#endif
  return {};
}

std::mutex backendLock;

// This is initialised on first use. It is read and replaced only while backendLock is held,
// through current and set_secret_backend.
SecretBackend& backend() {
  static SecretBackend b = default_backend();
  return b;
}

// Returns a copy, so the store is asked outside the lock and a concurrent set_secret_backend
// cannot change the functions mid-call.
SecretBackend current() {
  std::lock_guard<std::mutex> hold(backendLock);
  return backend();
}

// Names are the page's own keys ("zem.session"): short, plain ASCII.
bool valid_name(const std::string& name) {
  // "zem.session" passes. "Zem" fails on the capital letter, and a 65-character name fails on
  // length.
  if (name.empty() || name.size() > 64) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-')) return false;
  return true;
}

constexpr const char* kBadName = "The secret's name is not valid.";

}  // namespace

void set_secret_backend(SecretBackend b) {
  std::lock_guard<std::mutex> hold(backendLock);
  backend() = std::move(b);
}

void register_secret_commands(CommandTable& t) {
  t.add({"secret_get", {{"name", argtype::String}}, [](const json& args, AppContext&) {
           const std::string name = args.at("name").get<std::string>();
           if (!valid_name(name)) return Reply::fail(kBadName);
           SecretBackend b = current();
           if (!b.lookup) return Reply::fail(kNoSecretStore);
           auto found = b.lookup(name);
           if (!found) return Reply::fail(std::move(found).failure());
           return found->has_value() ? Reply::of(**found) : Reply::none();
         }});
  // The value may be null, and a null value removes the secret.
  t.add({"secret_set", {{"name", argtype::String}, {"value", argtype::String | argtype::Null}}, [](const json& args, AppContext&) {
           const std::string name = args.at("name").get<std::string>();
           if (!valid_name(name)) return Reply::fail(kBadName);
           SecretBackend b = current();
           if (!b.store) return Reply::fail(kNoSecretStore);
           const json& v = args.at("value");
           auto done = b.store(name, v.is_string() ? std::optional<std::string>(v.get<std::string>()) : std::nullopt);
           return done ? Reply::none() : Reply::fail(std::move(done).failure());
         }});
}

}  // namespace orbo
