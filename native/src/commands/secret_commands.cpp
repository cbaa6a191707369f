// secret_get, secret_set
#include "commands/secret_commands.h"

#include <mutex>

#include "commands/app_context.h"

namespace orbo {

namespace {

std::mutex backendLock;
SecretBackend backend;

SecretBackend current() {
  std::lock_guard<std::mutex> hold(backendLock);
  return backend;
}

// Names are the page's own keys ("zem.session"): short, plain ASCII.
bool valid_name(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-')) return false;
  return true;
}

constexpr const char* kBadName = "The secret's name is not valid.";

}  // namespace

void set_secret_backend(SecretBackend b) {
  std::lock_guard<std::mutex> hold(backendLock);
  backend = std::move(b);
}

void register_secret_commands(CommandTable& t) {
  t.add({"secret_get", {{"name", argtype::String}}, [](const json& args, AppContext&) {
           const std::string name = args.at("name").get<std::string>();
           if (!valid_name(name)) return Reply::fail(kBadName);
           SecretBackend b = current();
           if (!b.lookup) return Reply::fail(kNoSecretStore);
           auto found = b.lookup(name);
           if (!found) return Reply::fail(found.error());
           return found->has_value() ? Reply::of(**found) : Reply::none();
         }});
  t.add({"secret_set", {{"name", argtype::String}, {"value", argtype::String | argtype::Null}}, [](const json& args, AppContext&) {
           const std::string name = args.at("name").get<std::string>();
           if (!valid_name(name)) return Reply::fail(kBadName);
           SecretBackend b = current();
           if (!b.store) return Reply::fail(kNoSecretStore);
           const json& v = args.at("value");
           auto done = b.store(name, v.is_string() ? std::optional<std::string>(v.get<std::string>()) : std::nullopt);
           return done ? Reply::none() : Reply::fail(done.error());
         }});
}

}  // namespace orbo
