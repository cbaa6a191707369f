#include "net/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "platform/fs.h"

namespace orbo::http {

namespace {
constexpr std::size_t kMaxHeader = 16 * 1024;
constexpr int kMaxConnections = 64;

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

struct Range {
  std::uint64_t first, last;
};
// One range of "bytes=a-b", "bytes=a-" or "bytes=-n"; nullopt when unsatisfiable or malformed.
std::optional<Range> parse_range(const std::string& h, std::uint64_t size) {
  if (h.rfind("bytes=", 0) != 0 || size == 0) return std::nullopt;
  std::string ranges = h.substr(6);
  if (ranges.find(',') != std::string::npos) return std::nullopt;
  auto dash = ranges.find('-');
  if (dash == std::string::npos) return std::nullopt;
  std::string a = trim(ranges.substr(0, dash)), b = trim(ranges.substr(dash + 1));
  auto num = [](const std::string& s, std::uint64_t& v) {
    if (s.empty() || s.size() > 19) return false;
    v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
  };
  std::uint64_t x = 0, y = 0;
  if (a.empty()) {
    if (!num(b, y) || y == 0) return std::nullopt;
    return Range{y >= size ? 0 : size - y, size - 1};
  }
  if (!num(a, x) || x >= size) return std::nullopt;
  if (b.empty()) return Range{x, size - 1};
  if (!num(b, y) || y < x) return std::nullopt;
  return Range{x, std::min(y, size - 1)};
}
}  // namespace

Response Response::text(int status, std::string body, std::string type) {
  Response r;
  r.status = status;
  r.headers.emplace_back("Content-Type", std::move(type));
  r.body = std::move(body);
  return r;
}

std::string reason_phrase(int s) {
  switch (s) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 421: return "Misdirected Request";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

bool percent_decode(std::string_view in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out.push_back(in[i]);
      continue;
    }
    if (i + 2 >= in.size()) return false;
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    int h = hex(in[i + 1]), l = hex(in[i + 2]);
    if (h < 0 || l < 0 || (h == 0 && l == 0)) return false;
    out.push_back(static_cast<char>(h * 16 + l));
    i += 2;
  }
  return true;
}

std::string percent_encode_path(std::string_view path) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

Server::Server(Handler handler, std::size_t maxBody) : handler_(std::move(handler)), maxBody_(maxBody) {}

Server::~Server() { stop(); }

Result<std::uint16_t> Server::start(std::uint16_t port) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return err(fs::reason(errno));
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0) {
    int e = errno;
    ::close(listenFd_);
    listenFd_ = -1;
    return err(fs::reason(e));
  }
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptThread_ = std::thread([this] { accept_loop(); });
  return port_;
}

void Server::stop() {
  if (stopping_.exchange(true)) return;
  if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
  if (acceptThread_.joinable()) acceptThread_.join();
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
  // Connection threads hold `this`: wait for them to finish their response.
  for (int i = 0; active_.load() > 0 && i < 500; ++i) ::usleep(10000);
}

void Server::accept_loop() {
  while (!stopping_.load()) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (stopping_.load()) return;
      if (errno == EMFILE || errno == ENFILE) {
        ::usleep(50000);
        continue;
      }
      return;
    }
    if (active_.load() >= kMaxConnections) {
      send_all(fd, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      ::close(fd);
      continue;
    }
    timeval tv{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    ++active_;
    std::thread([this, fd] {
      serve(fd);
      ::close(fd);
      --active_;
    }).detach();
  }
}

void Server::serve(int fd) {
  std::string buf;
  std::size_t headerEnd = std::string::npos;
  char chunk[8192];
  while (headerEnd == std::string::npos) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return;
    buf.append(chunk, static_cast<std::size_t>(n));
    headerEnd = buf.find("\r\n\r\n");
    if (headerEnd == std::string::npos && buf.size() > kMaxHeader) {
      send_all(fd, "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
  }
  Request req;
  {
    std::string_view head(buf.data(), headerEnd);
    auto lineEnd = head.find("\r\n");
    std::string_view first = head.substr(0, lineEnd);
    auto s1 = first.find(' '), s2 = first.rfind(' ');
    if (s1 == std::string_view::npos || s2 == s1) {
      send_all(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    req.method = std::string(first.substr(0, s1));
    req.target = std::string(first.substr(s1 + 1, s2 - s1 - 1));
    auto q = req.target.find('?');
    req.path = req.target.substr(0, q);
    if (q != std::string::npos) req.query = req.target.substr(q + 1);
    std::size_t pos = lineEnd == std::string_view::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
      auto e = head.find("\r\n", pos);
      if (e == std::string_view::npos) e = head.size();
      std::string_view line = head.substr(pos, e - pos);
      auto colon = line.find(':');
      if (colon != std::string_view::npos)
        req.headers[lower(std::string(line.substr(0, colon)))] = trim(line.substr(colon + 1));
      pos = e + 2;
    }
  }
  if (!req.header("transfer-encoding").empty()) {
    send_all(fd, "HTTP/1.1 411 Length Required\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  std::size_t length = 0;
  if (auto cl = req.header("content-length"); !cl.empty()) {
    try {
      std::size_t used = 0;
      unsigned long long v = std::stoull(cl, &used);
      if (used != cl.size()) throw std::invalid_argument("length");
      if (v > maxBody_) {
        send_all(fd, "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
      }
      length = static_cast<std::size_t>(v);
    } catch (...) {
      send_all(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
  }
  req.body = buf.substr(headerEnd + 4);
  while (req.body.size() < length) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return;
    req.body.append(chunk, static_cast<std::size_t>(n));
  }
  if (req.body.size() > length) req.body.resize(length);

  Response res;
  try {
    res = handler_(req);
  } catch (const std::exception& e) {
    std::cerr << "ORBO: a request failed: " << e.what() << "\n";
    res = Response::text(500, "Internal Server Error");
  }

  std::string head;
  int out = -1;
  std::uint64_t first = 0, count = res.body.size();
  if (res.file) {
    out = ::open(res.file->c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (out < 0 || ::fstat(out, &st) != 0 || !S_ISREG(st.st_mode)) {
      if (out >= 0) ::close(out);
      out = -1;
      res = Response::text(404, "Not Found");
      count = res.body.size();
    } else {
      auto size = static_cast<std::uint64_t>(st.st_size);
      count = size;
      res.headers.emplace_back("Accept-Ranges", "bytes");
      if (auto range = req.header("range"); !range.empty()) {
        if (auto r = parse_range(range, size)) {
          res.status = 206;
          first = r->first;
          count = r->last - r->first + 1;
          res.headers.emplace_back("Content-Range", "bytes " + std::to_string(r->first) + "-" + std::to_string(r->last) + "/" +
                                                        std::to_string(size));
        } else {
          ::close(out);
          out = -1;
          res.status = 416;
          res.body.clear();
          count = 0;
          res.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        }
      }
    }
  }
  head = "HTTP/1.1 " + std::to_string(res.status) + " " + reason_phrase(res.status) + "\r\n";
  for (const auto& [k, v] : res.headers) head += k + ": " + v + "\r\n";
  head += "Content-Length: " + std::to_string(count) + "\r\nConnection: close\r\n\r\n";
  bool headOnly = req.method == "HEAD";
  if (!send_all(fd, head) || headOnly) {
    if (out >= 0) ::close(out);
    return;
  }
  if (out >= 0) {
    off_t off = static_cast<off_t>(first);
    std::uint64_t left = count;
    while (left > 0) {
      ssize_t n = ::sendfile(fd, out, &off, static_cast<std::size_t>(std::min<std::uint64_t>(left, 1 << 20)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      left -= static_cast<std::uint64_t>(n);
    }
    ::close(out);
  } else {
    send_all(fd, res.body);
  }
}

}  // namespace orbo::http
