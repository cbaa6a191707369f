#pragma once
// Local-file addresses for the page: http://127.0.0.1:<port>/<token>/<absolute path>, served only
// for files the FileScope allows, with byte ranges so that audio can seek. The token is new on
// every run, so nothing else on the computer can guess the addresses.
#include <memory>
#include <string>

#include "store/file_scope.h"
#include "core/result.h"
#include "net/http_server.h"

namespace orbo {

std::string random_token(std::size_t bytes);
std::string mime_of(const std::string& fileName);

// The answer for a local-file address: `encoded` is the percent-encoded absolute path (its leading
// '/' may be left off). Only a regular file the scope allows is sent, from the descriptor the scope
// opened; anything else is "Not Found".
http::Response file_response(const FileScope& scope, std::string_view encoded);

class LocalFileServer {
 public:
  explicit LocalFileServer(const FileScope& scope);
  Status start();
  // "http://127.0.0.1:<port>/<token>/" — the page appends the percent-encoded path.
  std::string base_url() const;
  std::string origin() const;
  http::Response handle(const http::Request& req) const;

 private:
  const FileScope& scope_;
  std::string token_;
  std::unique_ptr<http::Server> server_;
};

}  // namespace orbo
