#pragma once
// A small HTTP/1.1 server on the loopback address, one thread per connection, one request per
// connection. Serves the page's local files (with byte ranges, for audio seeking) and the
// serve mode.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/result.h"
#include "platform/unique_fd.h"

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
  // When set, this open regular file is sent instead of `body`, honouring a Range header.
  std::shared_ptr<UniqueFd> file;

  static Response text(int status, std::string body, std::string type = "text/plain; charset=utf-8");
};

std::string reason_phrase(int status);

// Decodes %XX escapes; false when an escape is malformed or decodes to a NUL byte.
bool percent_decode(std::string_view in, std::string& out);
std::string percent_encode_path(std::string_view path);

struct Limits {
  std::size_t maxBody = 1 << 20;                   // one request's body
  std::size_t bodiesInFlight = std::size_t(512) << 20;  // all bodies being received at once
  int headSeconds = 10;                            // to receive a whole request head
  int idleSeconds = 30;                            // between two reads or writes of a body
  int maxConnections = 64;                         // served at once
  int maxWaiting = 32;                             // beyond those, answered 503 after the request line
  int maxPerClient = 8;                            // served at once for one client (see ClientOf)
};

// Who is on the other end of a connection, for the cap on connections per client: a key, or
// nothing for a peer that is not held to that cap.
using ClientOf = std::function<std::optional<std::uint32_t>(int fd)>;

// The account that owns the other end of a loopback TCP connection, as the kernel's socket table
// records it; nothing when it cannot be read (the peer is gone, or the table is not offered).
std::optional<std::uint32_t> peer_account(int fd);

// The client of a connection in the server: every loopback peer has the address 127.0.0.1 and
// any source port, so neither tells one program from another; the account that owns the connecting
// socket does, and the peer cannot choose it. Each other account is capped on its own, so a
// process of another account that holds connections open cannot take the slots this account's
// page and window need. This process's own account is not capped: it is the one being served, and
// it could read and change the data folder directly anyway. A peer whose account cannot be read is
// not capped either; the time limit on every request head and the total bounds still hold.
std::optional<std::uint32_t> other_account_of(int fd);

class Server {
 public:
  using Handler = std::function<Response(const Request&)>;
  // Looks at a request before its body is read; an answer refuses it, and the body is never read.
  using HeadCheck = std::function<std::optional<Response>(const Request&)>;

  Server(Handler handler, std::size_t maxBody = 1 << 20);
  Server(Handler handler, Limits limits, HeadCheck check = nullptr);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on 127.0.0.1:port (0 picks a free port) and starts accepting.
  Result<std::uint16_t> start(std::uint16_t port);
  // Stops accepting, breaks off connections still waiting for their client and returns once every
  // connection has ended (a request being handled is finished first).
  void stop();
  std::uint16_t port() const { return port_; }
  // How connections are told apart for Limits::maxPerClient (other_account_of unless set); set it
  // before start().
  void set_client_of(ClientOf clientOf) { clientOf_ = std::move(clientOf); }
  int connections() const;

 private:
  void accept_loop();
  void serve(int fd);
  // Takes in the body within the bound on bodies in flight and hands the request to the handler;
  // nothing when the connection has already been answered (503) or the client went away.
  std::optional<Response> receive_and_handle(int fd, Request& req, std::string_view received, std::size_t size);
  void refuse_busy(int fd);

  Handler handler_;
  HeadCheck check_;
  Limits limits_;
  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptThread_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex connMutex_;
  std::condition_variable connDone_;
  std::set<int> conns_;  // open connections; closed only under connMutex_
  int waiting_ = 0;      // connections being turned away
  std::map<std::uint32_t, int> perClient_;  // connections served for each capped client
  ClientOf clientOf_ = other_account_of;
  std::atomic<std::size_t> bodyBytes_{0};
};

}  // namespace orbo::http
