#include "app/serve_mode.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <iostream>
#include <optional>

#include <nlohmann/json.hpp>

#include "commands/app_context.h"
#include "commands/command_table.h"
#include "core/build_settings.h"
#include "core/canonical_json.h"
#include "net/local_files.h"
#include "shell/csp.h"
#include "shell/embedded_assets.h"
#include "store/collection_file.h"

namespace orbo {

namespace {

constexpr const char* kNeedsWindow = "That needs the ORBO window: it cannot be done from a browser.";
// Covers and library audio: the local-file addresses of the window, under the run's secret.
constexpr std::string_view kFiles = "/api/files/";
constexpr const char* kNoSecret = "Open the address ORBO printed when it started: it carries this run's key.";

// Commands that ask the person through a desktop dialog.
bool needs_window(std::string_view name) {
  return name == "choose_audio_location" || name == "add_audio" || name == "add_audio_folder" || name == "save_export";
}

http::Response with_common(http::Response r) {
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.headers.emplace_back("Cache-Control", "no-store");
  r.headers.emplace_back("Referrer-Policy", "no-referrer");
  return r;
}

http::Response refuse(int status, std::string text) { return with_common(http::Response::text(status, std::move(text))); }

http::Response empty(int status) {
  http::Response r;
  r.status = status;
  return with_common(std::move(r));
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool same_secret(std::string_view given, const std::string& secret) {
  return given.size() == secret.size() && CRYPTO_memcmp(given.data(), secret.data(), secret.size()) == 0;
}

// The value of `name` in a query string or a Cookie header ("a=1&b=2", "a=1; b=2").
std::optional<std::string_view> field(std::string_view list, std::string_view name, char sep) {
  while (!list.empty()) {
    auto end = list.find(sep);
    std::string_view item = list.substr(0, end);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    if (item.size() > name.size() && item.substr(0, name.size()) == name && item[name.size()] == '=')
      return item.substr(name.size() + 1);
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return std::nullopt;
}

bool is_json(const http::Request& req) { return lower(req.header("content-type")).rfind("application/json", 0) == 0; }

// A collection file that cannot be read, or is not the one a change was made for, is a conflict
// the page resolves; any other failure is the request's.
int failure_status(const Reply& reply, int otherwise) {
  return reply.code == ErrorCode::Unreadable || reply.code == ErrorCode::Changed ? 409 : otherwise;
}

// A command's answer as the window carries it: JSON text, or the bytes themselves.
http::Response answer(const Reply& reply) {
  if (reply.kind == Reply::Kind::Error) return refuse(failure_status(reply, 400), reply.error);
  if (reply.kind == Reply::Kind::Bytes) return with_common(http::Response::text(200, reply.bytes, "application/octet-stream"));
  return with_common(http::Response::text(200, reply.text(), "application/json"));
}

}  // namespace

ServeMode::ServeMode(AppContext& ctx)
    : ctx_(ctx),
      token_(random_token(32)),
      server_([this](const http::Request& r) { return handle(r); },
              [] {
                http::Limits limits;
                limits.maxBody = kServeMaxBody;
                return limits;
              }(),
              [this](const http::Request& r) { return check(r); }) {}

std::string ServeMode::address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_; }

// Cookies are shared by every port of a host: the name keeps each run's apart.
std::string ServeMode::cookie_name() const { return "orbo-" + std::to_string(port_); }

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

// The run's secret: the page's cookie, or (for programs) an Authorization header or ?token=.
bool ServeMode::authorised(const http::Request& req) const {
  const std::string cookies = req.header("cookie");
  if (auto c = field(cookies, cookie_name(), ';'); c && same_secret(*c, token_)) return true;
  const std::string auth = req.header("authorization");
  if (auth.rfind("Bearer ", 0) == 0 && same_secret(std::string_view(auth).substr(7), token_)) return true;
  if (auto q = field(req.query, "token", '&'); q && same_secret(*q, token_)) return true;
  return false;
}

std::optional<http::Response> ServeMode::check(const http::Request& req) const {
  if (!own_host(req.header("host"))) return refuse(421, "This server answers only at its own address.");
  if (req.path.rfind("/api/", 0) == 0) {
    if (!same_origin(req)) return refuse(403, "Requests from other sites are refused.");
    if (!authorised(req)) return refuse(401, kNoSecret);
    if (req.path == "/api/data" || req.path == "/api/ping") {
      if (req.path == "/api/data" && req.method == "PUT" && !is_json(req))
        return refuse(415, "The collection must be sent as JSON.");
      return std::nullopt;
    }
    if (req.path.rfind(kFiles, 0) == 0) {
      if (req.method != "GET" && req.method != "HEAD") {
        http::Response r = refuse(405, "Method Not Allowed");
        r.headers.emplace_back("Allow", "GET, HEAD");
        return r;
      }
      return std::nullopt;
    }
    if (req.path.rfind("/api/invoke/", 0) == 0) {
      if (req.method != "POST") {
        http::Response r = refuse(405, "Method Not Allowed");
        r.headers.emplace_back("Allow", "POST");
        return r;
      }
      if (!is_json(req)) return refuse(415, "The arguments must be sent as JSON.");
      return std::nullopt;
    }
    return refuse(404, "Not Found");
  }
  if (req.method != "GET" && req.method != "HEAD") {
    http::Response r = refuse(405, "Method Not Allowed");
    r.headers.emplace_back("Allow", "GET, HEAD");
    return r;
  }
  return std::nullopt;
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
    // Where the page loads covers and library audio from.
    *bytes += "window.ZEM_FILES=\"" + std::string(kFiles) + "\";\n";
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
    // One pass checks the body and makes it canonical; the command takes that text as it is.
    JsonOutline body;
    auto text = canonical_json(req.body, &body);
    if (!text) return refuse(400, "The collection could not be read.");
    constexpr std::string_view lead = "{\"data\":";
    JsonOutline args;
    args.type = JsonOutline::Type::Object;
    JsonOutline::Member member{"data", body.type, lead.size(), lead.size() + text->size(), body.members.size(), {}};
    for (auto m : body.members) {
      m.begin += lead.size();
      m.end += lead.size();
      for (auto& inner : m.members) inner.begin += lead.size(), inner.end += lead.size();
      member.members.push_back(std::move(m));
    }
    args.members.push_back(std::move(member));
    Reply reply = invoke_canonical(command_table(), ctx_, "save_data", std::string(lead) + *text + "}", args);
    if (!reply.ok()) return refuse(failure_status(reply, 500), reply.error);
    return empty(204);
  }
  http::Response r = refuse(405, "Method Not Allowed");
  r.headers.emplace_back("Allow", "GET, PUT");
  return r;
}

// The window's command table over HTTP: the same checks, answers and error texts.
http::Response ServeMode::invoke_route(const http::Request& req) const {
  std::string name;
  if (!http::percent_decode(std::string_view(req.path).substr(std::string_view("/api/invoke/").size()), name))
    return refuse(400, "Bad Request");
  if (!command_table().find(name)) return refuse(404, "Command " + name + " not found");
  if (needs_window(name)) return refuse(400, kNeedsWindow);
  return answer(invoke_text(command_table(), ctx_, name, req.body));
}

http::Response ServeMode::local_file(const http::Request& req) const {
  http::Response r = file_response(ctx_.file_scope, std::string_view(req.path).substr(kFiles.size()));
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.headers.emplace_back("Referrer-Policy", "no-referrer");
  return r;
}

http::Response ServeMode::handle(const http::Request& req) const {
  if (auto refused = check(req)) return std::move(*refused);
  if (req.path == "/api/ping") return empty(204);
  if (req.path == "/api/data") return data(req);
  if (req.path.rfind("/api/invoke/", 0) == 0) return invoke_route(req);
  if (req.path.rfind(kFiles, 0) == 0) return local_file(req);
  std::string path = req.path;
  if (path.empty() || path == "/") path = "/index.html";
  if (path == "/index.html") {
    // The printed address: its token becomes the page's cookie, and the address bar loses it.
    if (auto q = field(req.query, "token", '&'); q && same_secret(*q, token_)) {
      http::Response r = empty(303);
      r.headers.emplace_back("Location", "/");
      r.headers.emplace_back("Set-Cookie", cookie_name() + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
      return r;
    }
    if (!authorised(req)) return refuse(401, kNoSecret);
  }
  return page_asset(path);
}

Result<std::uint16_t> ServeMode::start(std::uint16_t port) {
  auto started = server_.start(port);
  if (started) port_ = *started;
  return started;
}

void ServeMode::stop() { server_.stop(); }

namespace {
int stopPipe[2] = {-1, -1};
extern "C" void on_stop_signal(int) {
  const int saved = errno;
  char c = 1;
  (void)!::write(stopPipe[1], &c, 1);
  errno = saved;
}
}  // namespace

int run_serve(AppContext& ctx, std::uint16_t port) {
  // Threads that libraries start before this point may leave the stop signals unblocked, so a
  // handler catches them wherever they land, and this thread is woken through a pipe.
  if (::pipe2(stopPipe, O_CLOEXEC) != 0) return 5;
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  ServeMode serve(ctx);
  auto started = serve.start(port);
  if (!started) {
    std::cerr << "ORBO could not listen on 127.0.0.1:" << port << ": " << started.error() << "\n";
    return 5;
  }
  std::cout << "ORBO is serving your collection at " << serve.address() << "\n"
            << "Open that address in a browser on this computer. Press Ctrl+C to stop.\n"
            << std::flush;
  char c;
  while (::read(stopPipe[0], &c, 1) < 0 && errno == EINTR) {
  }
  // Requests under way (a save) are finished before the process ends.
  serve.stop();
  return 0;
}

}  // namespace orbo
