/*
 * Keeps one token either in the desktop secret store through libsecret, when built with it and the
 * place asks for it, or in a token file in a folder. Reading prefers a non-empty secret-store
 * entry and otherwise reads the file, where a missing file means no token. Writing first tries the
 * secret store and then deletes the file; otherwise it replaces the file through a temporary file
 * and a rename. Every token passes token_text_ok on the way in and out, and text that fails it
 * reads as an empty token, not as an error.
 */
#include "store/token_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/fs.h"

#ifdef ORBO_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

namespace orbo {

namespace stdfs = std::filesystem;

namespace {

constexpr const char* kCouldNotRead = "Could not read the Discogs token: ";
constexpr const char* kCouldNotStore = "Could not store the Discogs token: ";

#ifdef ORBO_HAVE_LIBSECRET
const SecretSchema* schema() {
  // Entries are keyed by the single string attribute "service"; the schema is static so the
  // returned pointer stays valid across calls.
  static const SecretSchema s = {"org.orbo.DiscogsToken",
                                 SECRET_SCHEMA_NONE,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// The token in the secret store: nullopt-like false when no store answers.
bool secret_lookup(std::string* out) {
  GError* error = nullptr;
  gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "service", "discogs", nullptr);
  if (error) {
    g_error_free(error);
    return false;
  }
  *out = value ? value : "";
  if (value) secret_password_free(value);
  return true;
}

bool secret_store(const std::string& token) {
  GError* error = nullptr;
  // An empty token clears the entry, and success is then judged only by the absence of an error.
  gboolean ok = token.empty()
                    ? (secret_password_clear_sync(schema(), nullptr, &error, "service", "discogs", nullptr), error == nullptr)
                    : secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "ORBO Discogs token", token.c_str(),
                                                 nullptr, &error, "service", "discogs", nullptr);
  if (error) {
    g_error_free(error);
    return false;
  }
  return ok;
}
#endif

Result<std::string> read_file(const stdfs::path& file) {
  // O_NOFOLLOW makes a link in place of the token file an error instead of being read; only a
  // missing file (ENOENT) means no token.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return std::string();
    return err(kCouldNotRead + fs::reason(errno));
  }
  std::string text;
  char buf[512];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
    // Reading stops after 4096 bytes; longer text can never pass the 200-character check anyway.
    if (text.size() > 4096) break;
  }
  ::close(fd);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return token_text_ok(text) ? text : std::string();
}

// A new file readable by its owner only, flushed and renamed over the token file.
Status write_file(const stdfs::path& folder, const std::string& token) {
  const stdfs::path target = folder / kTokenFile;
  if (token.empty()) {
    if (::unlink(target.c_str()) != 0 && errno != ENOENT) return err(kCouldNotStore + fs::reason(errno));
    return {};
  }
  // The process id in the name keeps two processes apart, and O_EXCL refuses a leftover file of
  // the same name.
  const stdfs::path temp = folder / (std::string(kTokenFile) + "." + std::to_string(::getpid()) + ".tmp");
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return err(kCouldNotStore + fs::reason(errno));
  std::string text = token + "\n";
  // fchmod sets 0600 exactly, whatever the umask took off; fsync runs before the rename so the
  // renamed file holds the bytes.
  bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  // errno is saved before close can overwrite it.
  int saved = errno;
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
    // When the write succeeded, the failure was the rename, so its errno is the one reported.
    if (ok) saved = errno;
    ::unlink(temp.c_str());
    return err(kCouldNotStore + fs::reason(saved));
  }
  return {};
}

}  // namespace

bool token_text_ok(const std::string& token) {
  // At most 200 characters of ASCII letters, digits, '-' and '_'; the empty token passes, meaning
  // no token.
  if (token.size() > 200) return false;
  for (char c : token)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
  return true;
}

Result<std::string> read_token(const TokenPlace& place) {
#ifdef ORBO_HAVE_LIBSECRET
  std::string secret;
  // A secret that fails the check answers empty without looking at the file; a lookup failure or
  // an empty entry falls back to the file.
  if (place.useSecretService && secret_lookup(&secret) && !secret.empty()) return token_text_ok(secret) ? secret : std::string();
#endif
  return read_file(place.folder / kTokenFile);
}

Status write_token(const TokenPlace& place, const std::string& token) {
  if (!token_text_ok(token)) return err(std::string(kCouldNotStore) + "it is not a token.");
#ifdef ORBO_HAVE_LIBSECRET
  // After storing in the secret store the file is removed, so no copy stays on disk; a failed
  // removal makes the whole call fail.
  if (place.useSecretService && secret_store(token)) return write_file(place.folder, "");
#endif
  return write_file(place.folder, token);
}

}  // namespace orbo
