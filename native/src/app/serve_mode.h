#pragma once
// Serve mode: the page and its collection over HTTP on the loopback address, without a window,
// so that any browser on this computer can use ORBO.
#include <cstdint>
#include <string>

#include "core/result.h"
#include "net/http_server.h"

namespace orbo {

struct AppContext;

inline constexpr std::size_t kServeMaxBody = std::size_t(256) << 20;  // 256 MiB

class ServeMode {
 public:
  explicit ServeMode(AppContext& ctx);
  // Answers one request; `port` is the port the server listens on (its own address is checked).
  http::Response handle(const http::Request& req) const;
  Result<std::uint16_t> start(std::uint16_t port);
  void stop();
  std::uint16_t port() const { return port_; }
  void set_port_for_test(std::uint16_t p) { port_ = p; }
  std::string address() const;

 private:
  bool own_host(const std::string& host) const;
  bool same_origin(const http::Request& req) const;
  http::Response page_asset(const std::string& path) const;
  http::Response data(const http::Request& req) const;

  AppContext& ctx_;
  std::uint16_t port_ = 0;
  http::Server server_;
};

// Runs serve mode until the process is interrupted. Prints the address to open.
int run_serve(AppContext& ctx, std::uint16_t port);

}  // namespace orbo
