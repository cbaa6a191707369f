#pragma once
// Serve mode: the page and its collection over HTTP on the loopback address, without a window,
// so that any browser on this computer can use ORBO. Every route that reads or changes data needs
// the run's secret: the printed address carries it, and the page's first load trades it for a
// cookie that only this origin's requests carry and no script can read.
#include <cstdint>
#include <optional>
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
  // The refusal of a request judged by its head alone (before its body is read), or nothing.
  std::optional<http::Response> check(const http::Request& req) const;
  Result<std::uint16_t> start(std::uint16_t port);
  void stop();
  std::uint16_t port() const { return port_; }
  void set_port_for_test(std::uint16_t p) { port_ = p; }
  // The address to open, with the run's secret.
  std::string address() const;
  const std::string& token() const { return token_; }
  std::string cookie_name() const;

 private:
  bool own_host(const std::string& host) const;
  bool same_origin(const http::Request& req) const;
  bool authorised(const http::Request& req) const;
  http::Response page_asset(const std::string& path) const;
  http::Response data(const http::Request& req) const;
  http::Response invoke_route(const http::Request& req) const;
  http::Response local_file(const http::Request& req) const;

  AppContext& ctx_;
  std::string token_;
  std::uint16_t port_ = 0;
  http::Server server_;
};

// Runs serve mode until the process is interrupted. Prints the address to open.
int run_serve(AppContext& ctx, std::uint16_t port);

}  // namespace orbo
