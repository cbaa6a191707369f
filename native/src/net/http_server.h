#pragma once
// A small HTTP/1.1 server on the loopback address, one thread per connection, one request per
// connection. Serves the page's local files (with byte ranges, for audio seeking) and the
// serve mode.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/result.h"

namespace orbo::http {

struct Request {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // target before '?', still percent-encoded
  std::string query;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
  }
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When set, the file is sent instead of `body`, honouring a Range header.
  std::optional<std::filesystem::path> file;

  static Response text(int status, std::string body, std::string type = "text/plain; charset=utf-8");
};

std::string reason_phrase(int status);

// Decodes %XX escapes; false when an escape is malformed or decodes to a NUL byte.
bool percent_decode(std::string_view in, std::string& out);
std::string percent_encode_path(std::string_view path);

class Server {
 public:
  using Handler = std::function<Response(const Request&)>;

  Server(Handler handler, std::size_t maxBody = 1 << 20);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on 127.0.0.1:port (0 picks a free port) and starts accepting.
  Result<std::uint16_t> start(std::uint16_t port);
  void stop();
  std::uint16_t port() const { return port_; }

 private:
  void accept_loop();
  void serve(int fd);

  Handler handler_;
  std::size_t maxBody_;
  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptThread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> active_{0};
};

}  // namespace orbo::http
