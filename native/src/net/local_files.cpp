/*
 * Serves local files to the page over a loopback HTTP server. A random hex token made at
 * construction is the first path segment of every address. handle checks the Host header, the
 * method and the token prefix, and file_response decodes the rest into an absolute path that the
 * FileScope opens. The open descriptor travels in the response, typed by the file's extension.
 * start must run before handle, which reads the running server's port.
 */
#include "net/local_files.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cctype>
#include <map>

namespace orbo {

// Each random byte becomes two lowercase hex digits, high nibble first, so 0xA7 gives "a7" and the
// 24 bytes the constructor asks for give a 48-character token. A failed RAND_bytes throws instead
// of returning a token.
std::string random_token(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1)
    throw std::runtime_error("no random bytes");
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string mime_of(const std::string& name) {
  static const std::map<std::string, std::string> types = {
      {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"png", "image/png"},    {"webp", "image/webp"},
      {"gif", "image/gif"},  {"wav", "audio/wav"},   {"flac", "audio/flac"},  {"mp3", "audio/mpeg"},
      {"ogg", "audio/ogg"},  {"oga", "audio/ogg"},   {"opus", "audio/ogg"},   {"m4a", "audio/mp4"},
      {"aac", "audio/aac"},  {"aif", "audio/aiff"},  {"aiff", "audio/aiff"}, {"wma", "audio/x-ms-wma"}};
  // Only the text after the last dot counts, lower-cased. "Song.MP3" gives "mp3" and so
  // audio/mpeg, "a.tar.gz" gives the unlisted "gz", and a name without a dot gets
  // application/octet-stream.
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return "application/octet-stream";
  std::string ext = name.substr(dot + 1);
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

LocalFileServer::LocalFileServer(const FileScope& scope) : scope_(scope), token_(random_token(24)) {}

Status LocalFileServer::start() {
  server_ = std::make_unique<http::Server>([this](const http::Request& r) { return handle(r); }, 0);
  auto port = server_->start(0);
  if (!port) return std::move(port).failure();
  return {};
}

// Before start() there is no server, so the port reads as 0.
std::string LocalFileServer::origin() const { return "http://127.0.0.1:" + std::to_string(server_ ? server_->port() : 0); }

std::string LocalFileServer::base_url() const { return origin() + "/" + token_ + "/"; }

http::Response LocalFileServer::handle(const http::Request& req) const {
  // Only our own address: a page elsewhere cannot reach us through a rebound host name.
  if (req.header("host") != "127.0.0.1:" + std::to_string(server_->port())) return http::Response::text(421, "Misdirected Request");
  if (req.method != "GET" && req.method != "HEAD") return http::Response::text(405, "Method Not Allowed");
  const std::string prefix = "/" + token_ + "/";
  // The size test runs first, so the compare never reads past the path. It also demands at least
  // one byte after the token, so "/<token>/" alone is 404. CRYPTO_memcmp takes the same time
  // wherever the bytes differ.
  if (req.path.size() <= prefix.size() || CRYPTO_memcmp(req.path.data(), prefix.data(), prefix.size()) != 0)
    return http::Response::text(404, "Not Found");
  return file_response(scope_, std::string_view(req.path).substr(prefix.size()));
}

http::Response file_response(const FileScope& scope, std::string_view encoded) {
  std::string decoded;
  if (!http::percent_decode(encoded, decoded)) return http::Response::text(400, "Bad Request");
  // The page may leave off the leading slash: "home/a.mp3" becomes "/home/a.mp3", and an empty
  // path becomes "/".
  if (decoded.empty() || decoded.front() != '/') decoded.insert(decoded.begin(), '/');
  // Opened through the allowed folder, and that descriptor is what is sent: a file swapped for a
  // link after the check cannot be read through.
  auto file = scope.open(decoded);
  if (!file) return http::Response::text(404, "Not Found");
  http::Response res;
  // The status stays 200 and the body stays empty; the descriptor is what gets sent.
  res.file = std::make_shared<UniqueFd>(std::move(*file));
  res.headers.emplace_back("Content-Type", mime_of(std::filesystem::path(decoded).filename().string()));
  res.headers.emplace_back("Cache-Control", "no-store");
  return res;
}

}  // namespace orbo
