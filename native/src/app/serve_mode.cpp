#include "app/serve_mode.h"

#include <pthread.h>
#include <signal.h>

#include <cctype>
#include <iostream>
#include <optional>

#include <nlohmann/json.hpp>

#include "commands/app_context.h"
#include "commands/command_table.h"
#include "core/build_settings.h"
#include "net/local_files.h"
#include "shell/csp.h"
#include "shell/embedded_assets.h"

namespace orbo {

namespace {

http::Response with_common(http::Response r) {
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.headers.emplace_back("Cache-Control", "no-store");
  r.headers.emplace_back("Referrer-Policy", "no-referrer");
  return r;
}

http::Response refuse(int status, std::string text) { return with_common(http::Response::text(status, std::move(text))); }

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

ServeMode::ServeMode(AppContext& ctx)
    : ctx_(ctx), server_([this](const http::Request& r) { return handle(r); }, kServeMaxBody) {}

std::string ServeMode::address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

bool ServeMode::own_host(const std::string& host) const {
  const std::string p = ":" + std::to_string(port_);
  const std::string h = lower(host);
  return h == "127.0.0.1" + p || h == "localhost" + p;
}

// A browser names the page that sent a request; only the served page itself may use the data.
bool ServeMode::same_origin(const http::Request& req) const {
  const std::string site = lower(req.header("sec-fetch-site"));
  if (!site.empty() && site != "same-origin" && site != "none") return false;
  const std::string origin = lower(req.header("origin"));
  if (!origin.empty()) {
    const std::string p = ":" + std::to_string(port_);
    if (origin != "http://127.0.0.1" + p && origin != "http://localhost" + p) return false;
  }
  return true;
}

http::Response ServeMode::page_asset(const std::string& path) const {
  const assets::Entry* entry = assets::find(path);
  std::optional<std::string> bytes = entry ? assets::expand(*entry) : std::nullopt;
  if (!bytes) return refuse(404, "Not Found");
  http::Response r;
  r.status = 200;
  r.headers.emplace_back("Content-Type", entry->mime);
  if (path == "/index.html") {
    const std::string nonce = random_token(16);
    const std::string mark = "ORBO_STYLE_NONCE";
    for (auto at = bytes->find(mark); at != std::string::npos; at = bytes->find(mark, at + nonce.size()))
      bytes->replace(at, mark.size(), nonce);
    r.headers.emplace_back("Content-Security-Policy",
                           content_security_policy(BuildSettings::get(), assets::kScriptHashes, nonce, ""));
    r.headers.emplace_back("X-Frame-Options", "DENY");
  } else if (path == "/build.js") {
    // The page runs its desktop storage against this server.
    *bytes += "window.ZEM_DESKTOP=true;\n";
    // The service addresses and the publishable key, as the window's page API hands them over.
    *bytes += "window.ZEM_SETTINGS=" + BuildSettings::get().to_page_json().dump() + ";\n";
  }
  r.body = std::move(*bytes);
  return with_common(std::move(r));
}

http::Response ServeMode::data(const http::Request& req) const {
  if (req.method == "GET") {
    Reply reply = invoke(command_table(), ctx_, "load_data", json::object());
    if (!reply.ok()) return refuse(500, reply.error);
    return with_common(http::Response::text(200, reply.text(), "application/json"));
  }
  if (req.method == "PUT") {
    const std::string type = lower(req.header("content-type"));
    if (type.rfind("application/json", 0) != 0) return refuse(415, "The collection must be sent as JSON.");
    // One JSON value, passed on as text: the command checks and writes it without a tree.
    if (!json::accept(req.body)) return refuse(400, "The collection could not be read.");
    Reply reply = invoke_text(command_table(), ctx_, "save_data", "{\"data\":" + req.body + "}");
    if (!reply.ok()) return refuse(reply.error.find("collection_unreadable") != std::string::npos ? 409 : 500, reply.error);
    http::Response r;
    r.status = 204;
    return with_common(std::move(r));
  }
  http::Response r = refuse(405, "Method Not Allowed");
  r.headers.emplace_back("Allow", "GET, PUT");
  return r;
}

http::Response ServeMode::handle(const http::Request& req) const {
  if (!own_host(req.header("host"))) return refuse(421, "This server answers only at its own address.");
  if (req.path == "/api/data" || req.path == "/api/ping") {
    if (!same_origin(req)) return refuse(403, "Requests from other sites are refused.");
    if (req.path == "/api/ping") {
      http::Response r;
      r.status = 204;
      return with_common(std::move(r));
    }
    return data(req);
  }
  if (req.method != "GET" && req.method != "HEAD") {
    http::Response r = refuse(405, "Method Not Allowed");
    r.headers.emplace_back("Allow", "GET, HEAD");
    return r;
  }
  std::string path = req.path;
  if (path.empty() || path == "/") path = "/index.html";
  return page_asset(path);
}

Result<std::uint16_t> ServeMode::start(std::uint16_t port) {
  auto started = server_.start(port);
  if (started) port_ = *started;
  return started;
}

void ServeMode::stop() { server_.stop(); }

int run_serve(AppContext& ctx, std::uint16_t port) {
  // The server's threads inherit a mask that leaves the stop signals to this thread.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  ServeMode serve(ctx);
  auto started = serve.start(port);
  if (!started) {
    std::cerr << "ORBO could not listen on 127.0.0.1:" << port << ": " << started.error() << "\n";
    return 5;
  }
  std::cout << "ORBO is serving your collection at " << serve.address() << "\n"
            << "Open that address in a browser on this computer. Press Ctrl+C to stop.\n"
            << std::flush;
  int sig = 0;
  sigwait(&stopSignals, &sig);
  serve.stop();
  return 0;
}

}  // namespace orbo
