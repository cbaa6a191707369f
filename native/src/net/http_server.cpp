/*
 * Serves HTTP/1.1 on the loopback address, one thread and one request per connection, every answer
 * closing it. accept_loop admits each socket under the connection, per-client and waiting limits
 * and starts a thread running refuse_busy or serve. serve reads the head before a deadline, parses
 * it, applies the optional head check, then takes a share of the shared body budget, reads the
 * body and runs the handler; send_response writes the answer, streaming files with sendfile.
 * stop() shuts the listener and every client socket and waits on connDone_ until each connection
 * thread has left conns_.
 */
#include "net/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <variant>

#include "platform/fs.h"

namespace orbo::http {

namespace {
// A head that grows past this without a blank line gets 431; refuse_busy also stops reading here.
constexpr std::size_t kMaxHeader = 16 * 1024;
using Clock = std::chrono::steady_clock;

// send may write only part of the data, so it loops; MSG_NOSIGNAL turns a closed peer into an
// error instead of SIGPIPE. Only EINTR is retried: a send timeout (SO_SNDTIMEO, set in
// accept_loop) returns false.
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

// Used on header names and on the Expect value, so both compare without regard to case.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

std::string status_only(int status) {
  // A bodiless answer with Content-Length 0, for refusals sent before any handler runs.
  return "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// Receives more bytes before `deadline`; false on end, error or time out.
bool recv_before(int fd, std::string& buf, Clock::time_point deadline) {
  char chunk[8192];
  for (;;) {
    // The time left is worked out again on every pass so the one deadline covers all waits; each
    // poll waits at most a second and an empty poll just loops.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (r < 0 && errno != EINTR) return false;
    if (r <= 0) continue;
    // MSG_DONTWAIT: when poll woke but no data is there, EAGAIN loops back to poll instead of
    // blocking past the deadline.
    ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    // Zero bytes means the peer closed.
    if (n <= 0) return false;
    buf.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
}

// Splits a request head into method, target and headers; false when the request line is malformed.
bool parse_head(std::string_view head, Request& req) {
  auto lineEnd = head.find("\r\n");
  // Without "\r\n" the whole head is the request line.
  std::string_view first = head.substr(0, lineEnd);
  // First and last space: "GET /a b HTTP/1.1" gives the target "/a b". Two distinct spaces are
  // required; the version is not checked.
  auto s1 = first.find(' '), s2 = first.rfind(' ');
  if (s1 == std::string_view::npos || s2 == s1) return false;
  req.method = std::string(first.substr(0, s1));
  req.target = std::string(first.substr(s1 + 1, s2 - s1 - 1));
  auto q = req.target.find('?');
  // Path is what comes before '?'; query stays empty when there is no '?'.
  req.path = req.target.substr(0, q);
  if (q != std::string::npos) req.query = req.target.substr(q + 1);
  std::size_t pos = lineEnd == std::string_view::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    auto e = head.find("\r\n", pos);
    if (e == std::string_view::npos) e = head.size();
    std::string_view line = head.substr(pos, e - pos);
    auto colon = line.find(':');
    // Lines without a colon are skipped; for a repeated name the last value wins.
    if (colon != std::string_view::npos) req.headers[lower(std::string(line.substr(0, colon)))] = trim(line.substr(colon + 1));
    pos = e + 2;
  }
  return true;
}

// The declared body length, or the status that refuses the request.
std::variant<std::size_t, int> body_length(const Request& req, std::size_t maxBody) {
  // Transfer-Encoding of any kind is answered 411, so bodies only come with a Content-Length.
  if (!req.header("transfer-encoding").empty()) return 411;
  const std::string cl = req.header("content-length");
  if (cl.empty()) return std::size_t{0};
  // At most 19 digits and no sign, so stoull cannot overflow: 19 nines is below 2^64.
  if (cl.size() > 19 || cl.find_first_not_of("0123456789") != std::string::npos) return 400;
  unsigned long long v = std::stoull(cl);
  if (v > maxBody) return 413;
  return static_cast<std::size_t>(v);
}

struct Range {
  std::uint64_t first, last;
};
// One range of "bytes=a-b", "bytes=a-" or "bytes=-n"; nullopt when unsatisfiable or malformed.
std::optional<Range> parse_range(const std::string& h, std::uint64_t size) {
  // Only one range is taken; an empty file has no satisfiable range.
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
    // Suffix form: "bytes=-500" of 1000 bytes gives 500 to 999; a suffix longer than the file
    // gives all of it; "-0" is unsatisfiable.
    if (!num(b, y) || y == 0) return std::nullopt;
    return Range{y >= size ? 0 : size - y, size - 1};
  }
  // A start at or past the end is unsatisfiable; the end is clipped to the last byte:
  // "bytes=10-99999" of 100 bytes gives 10 to 99.
  if (!num(a, x) || x >= size) return std::nullopt;
  if (b.empty()) return Range{x, size - 1};
  if (!num(b, y) || y < x) return std::nullopt;
  return Range{x, std::min(y, size - 1)};
}
// Sends the answer; a file is sent from its open descriptor.
void send_response(int fd, const Request& req, Response& res);

// Reads until the whole head has arrived, within `seconds` however slowly it trickles in, and
// returns where it ends in `buf`; nothing (after answering 431 or 408) when it does not come.
std::optional<std::size_t> read_head(int fd, std::string& buf, int seconds) {
  std::size_t headerEnd = std::string::npos;
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while ((headerEnd = buf.find("\r\n\r\n")) == std::string::npos) {
    // The size is checked before each receive, so the buffer can exceed kMaxHeader by one chunk at
    // most before the answer.
    if (buf.size() > kMaxHeader) {
      send_all(fd, status_only(431));
      return std::nullopt;
    }
    if (!recv_before(fd, buf, deadline)) {
      // A connection that sent nothing is closed without a word; 408 only when part of a head
      // came.
      if (!buf.empty()) send_all(fd, status_only(408));
      return std::nullopt;
    }
  }
  // The position of "\r\n\r\n"; the body begins four bytes later, and buf may already hold some of
  // it.
  return headerEnd;
}

// Reads the head into `req` and returns the length of the body it declares; nothing (after
// answering the refusal) when the head is malformed or the body is not acceptable.
std::optional<std::size_t> check_head(int fd, std::string_view head, Request& req, std::size_t maxBody) {
  if (!parse_head(head, req)) {
    send_all(fd, status_only(400));
    return std::nullopt;
  }
  auto length = body_length(req, maxBody);
  // An int alternative is the refusing status from body_length.
  if (std::holds_alternative<int>(length)) {
    send_all(fd, status_only(std::get<int>(length)));
    return std::nullopt;
  }
  return std::get<std::size_t>(length);
}

// The answer that refuses the request from its head alone, if any.
std::optional<Response> run_check(const Server::HeadCheck& check, const Request& req) {
  // No check configured means no refusal; a check that throws gives 500 before any body is read.
  if (!check) return std::nullopt;
  try {
    return check(req);
  } catch (const std::exception&) {
    return Response::text(500, "Internal Server Error");
  }
}

// A body's share of the bound on all bodies being received at once, held while it lives.
class BodyShare {
 public:
  BodyShare(std::atomic<std::size_t>& total, std::size_t size, std::size_t bound) : total_(total), size_(size) {
    // fetch_add returns the total before this body: with bound 100, total 70 and size 40, 110 >
    // 100, so the share is not held and is given back at once.
    held_ = total_.fetch_add(size_) + size_ <= bound;
    if (!held_) total_.fetch_sub(size_);
  }
  ~BodyShare() {
    if (held_) total_.fetch_sub(size_);
  }
  BodyShare(const BodyShare&) = delete;
  BodyShare& operator=(const BodyShare&) = delete;
  bool held() const { return held_; }

 private:
  std::atomic<std::size_t>& total_;
  std::size_t size_;
  bool held_ = false;
};

// Takes in a body of `size` bytes, of which `received` came with the head, into `req.body`
// (answering "100 Continue" first when the client waits for it); false when the client goes away.
bool read_body(int fd, Request& req, std::string_view received, std::size_t size) {
  req.body = std::string(received);
  // "100 Continue" is sent only while body bytes are still missing; if that send fails the client
  // is taken as gone.
  if (req.body.size() < size && lower(req.header("expect")) == "100-continue" &&
      !send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n"))
    return false;
  req.body.reserve(size);
  char chunk[65536];
  while (req.body.size() < size) {
    // Asks only for what is still missing; the blocking recv is bounded by SO_RCVTIMEO, and a time
    // out returns -1 and so false.
    ssize_t n = ::recv(fd, chunk, std::min(sizeof chunk, size - req.body.size()), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    req.body.append(chunk, static_cast<std::size_t>(n));
  }
  // Bytes that came with the head beyond the declared length are dropped.
  if (req.body.size() > size) req.body.resize(size);
  return true;
}

// The handler's answer; a handler that throws is a server error.
Response run_handler(const Server::Handler& handler, const Request& req) {
  try {
    return handler(req);
  } catch (const std::exception& e) {
    // Other exceptions are not caught here.
    std::cerr << "ORBO: a request failed: " << e.what() << "\n";
    return Response::text(500, "Internal Server Error");
  }
}


}  // namespace

Response Response::text(int status, std::string body, std::string type) {
  Response r;
  r.status = status;
  r.headers.emplace_back("Content-Type", std::move(type));
  r.body = std::move(body);
  return r;
}

// Any status not listed gets "Unknown".
std::string reason_phrase(int s) {
  switch (s) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 421: return "Misdirected Request";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

// Clears out first; on false out holds a partial result. '+' stays '+', a '%' without two hex
// digits after it fails, and "%00" is refused so no NUL byte can appear in out.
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

// Letters, digits and "/-_.~" pass; every other byte becomes %XX in capitals: a space becomes
// "%20".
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

// Asks the kernel's sock_diag netlink interface for the account owning the other end of a TCP
// connection; both ends must be IPv4, and the listener is on loopback, so that end's socket lives
// on this host.
std::optional<std::uint32_t> peer_account(int fd) {
  sockaddr_in local{}, peer{};
  socklen_t len = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 || local.sin_family != AF_INET) return std::nullopt;
  len = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET) return std::nullopt;
  UniqueFd nl(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (nl.get() < 0) return std::nullopt;
  // One socket asked for by its exact addresses: the peer's, whose source is the peer's address and
  // whose destination is ours.
  struct {
    nlmsghdr head;
    inet_diag_req_v2 req;
  } ask{};
  ask.head.nlmsg_len = sizeof ask;
  ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.head.nlmsg_flags = NLM_F_REQUEST;
  ask.req.sdiag_family = AF_INET;
  ask.req.sdiag_protocol = IPPROTO_TCP;
  // All TCP states, so the peer's socket is found whatever state it reports.
  ask.req.idiag_states = ~0u;
  ask.req.id.idiag_sport = peer.sin_port;
  ask.req.id.idiag_dport = local.sin_port;
  ask.req.id.idiag_src[0] = peer.sin_addr.s_addr;
  ask.req.id.idiag_dst[0] = local.sin_addr.s_addr;
  // No cookie: the socket is matched by its addresses and ports alone.
  ask.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  ask.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(nl.get(), &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) != sizeof ask)
    return std::nullopt;
  alignas(nlmsghdr) char buf[8192];
  pollfd p{nl.get(), POLLIN, 0};
  // The kernel's answer is awaited for at most one second.
  if (::poll(&p, 1, 1000) <= 0) return std::nullopt;
  ssize_t n = ::recv(nl.get(), buf, sizeof buf, MSG_DONTWAIT);
  if (n <= 0) return std::nullopt;
  // One answer: the socket, or an error when there is no such socket.
  const auto* h = reinterpret_cast<const nlmsghdr*>(buf);
  const int got = static_cast<int>(n);
  // An error reply (no such socket) has another type and ends in nullopt.
  if (!NLMSG_OK(h, got) || h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
    return std::nullopt;
  const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
  // The reply must describe the socket asked for.
  if (m->id.idiag_sport != peer.sin_port || m->id.idiag_dport != local.sin_port) return std::nullopt;
  return m->idiag_uid;
}

std::optional<std::uint32_t> other_account_of(int fd) {
  auto uid = peer_account(fd);
  // An account equal to this process's effective one is reported as nullopt too, so a value means
  // a different account.
  if (!uid || *uid == static_cast<std::uint32_t>(::geteuid())) return std::nullopt;
  return uid;
}

// Only the body limit is set; the other limits keep the defaults of Limits.
Server::Server(Handler handler, std::size_t maxBody) : handler_(std::move(handler)) { limits_.maxBody = maxBody; }

Server::Server(Handler handler, Limits limits, HeadCheck check)
    : handler_(std::move(handler)), check_(std::move(check)), limits_(limits) {}

Server::~Server() { stop(); }

Result<std::uint16_t> Server::start(std::uint16_t port) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return err(fs::reason(errno));
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Only local clients can connect.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 128) != 0) {
    int e = errno;
    ::close(listenFd_);
    listenFd_ = -1;
    return err(fs::reason(e));
  }
  // With port 0 the kernel picks one; getsockname reads which.
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptThread_ = std::thread([this] { accept_loop(); });
  return port_;
}

int Server::connections() const {
  std::lock_guard<std::mutex> g(connMutex_);
  return static_cast<int>(conns_.size());
}

void Server::stop() {
  if (stopping_.exchange(true)) return;
  // Shutting the listener wakes accept4 in the accept thread; the descriptor is closed only after
  // the join, so its number is not reused while that thread still uses it.
  if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
  if (acceptThread_.joinable()) acceptThread_.join();
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
  // Connection threads use this object until they end: break off every wait on a client, then
  // wait for each of them (a handler already running finishes its work first).
  std::unique_lock<std::mutex> g(connMutex_);
  // Each connection thread then fails its recv or send, removes itself and notifies; the sockets
  // are closed by those threads, not here.
  for (int fd : conns_) ::shutdown(fd, SHUT_RDWR);
  connDone_.wait(g, [this] { return conns_.empty(); });
}

void Server::accept_loop() {
  while (!stopping_.load()) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // EINTR and ECONNABORTED are retried; out of descriptors, it sleeps 50 ms and tries again;
      // any other error ends the loop.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (stopping_.load()) return;
      if (errno == EMFILE || errno == ENFILE) {
        ::usleep(50000);
        continue;
      }
      return;
    }
    // These time outs bound each blocking recv and send of read_body and send_response.
    timeval tv{limits_.idleSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // Without clientOf_, no per-client cap applies.
    const std::optional<std::uint32_t> client = clientOf_ ? clientOf_(fd) : std::nullopt;
    bool busy = false;
    {
      std::lock_guard<std::mutex> g(connMutex_);
      // Connections that are only being refused do not count as served.
      const int serving = static_cast<int>(conns_.size()) - waiting_;
      auto held = client ? perClient_.find(*client) : perClient_.end();
      const bool overCap = held != perClient_.end() && held->second >= limits_.maxPerClient;
      // Over either cap a connection still gets a thread that answers 503, up to maxWaiting such
      // connections; past that it is closed.
      if (serving >= limits_.maxConnections || overCap) {
        if (waiting_ >= limits_.maxWaiting) {
          // Past every bound: nothing can read this request at all.
          ::close(fd);
          continue;
        }
        busy = true;
        ++waiting_;
      } else if (client) {
        ++perClient_[*client];
      }
      // Added before its thread starts, so stop() can always reach it.
      conns_.insert(fd);
    }
    std::thread([this, fd, busy, client] {
      if (busy)
        refuse_busy(fd);
      else
        serve(fd);
      // Counts are undone under the lock, and the descriptor is closed only after leaving conns_,
      // so stop() never shuts down a closed number that may have been reused.
      std::lock_guard<std::mutex> g(connMutex_);
      if (busy) {
        --waiting_;
      } else if (client && --perClient_[*client] == 0) {
        perClient_.erase(*client);
      }
      conns_.erase(fd);
      ::close(fd);
      // Wakes stop(), which waits for conns_ to be empty.
      connDone_.notify_all();
    }).detach();
  }
}

// Every slot is taken: read the request line (briefly) and say so, rather than dropping the line.
void Server::refuse_busy(int fd) {
  std::string buf;
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  // Up to two seconds for the request line before 503 goes out.
  while (buf.find("\r\n") == std::string::npos && buf.size() < kMaxHeader)
    if (!recv_before(fd, buf, deadline)) break;
  std::string answer = status_only(503);
  // Retry-After goes right after the status line.
  answer.insert(answer.find("\r\n") + 2, "Retry-After: 1\r\n");
  send_all(fd, answer);
}

void Server::serve(int fd) {
  std::string buf;
  const std::optional<std::size_t> headerEnd = read_head(fd, buf, limits_.headSeconds);
  if (!headerEnd) return;
  Request req;
  const std::optional<std::size_t> size = check_head(fd, std::string_view(buf.data(), *headerEnd), req, limits_.maxBody);
  if (!size) return;
  // Host, origin, secret, type: all checked before a byte of the body is taken in.
  std::optional<Response> res = run_check(check_, req);
  if (!res) {
    // Body bytes already read with the head are passed on from buf.
    res = receive_and_handle(fd, req, std::string_view(buf).substr(*headerEnd + 4), *size);
    if (!res) return;
  }
  send_response(fd, req, *res);
}

std::optional<Response> Server::receive_and_handle(int fd, Request& req, std::string_view received, std::size_t size) {
  // All bodies in flight share one bound; this one's share is given back once it has been handled.
  BodyShare share(bodyBytes_, size, limits_.bodiesInFlight);
  if (!share.held()) {
    send_all(fd, status_only(503));
    return std::nullopt;
  }
  if (!read_body(fd, req, received, size)) return std::nullopt;
  return run_handler(handler_, req);
}

namespace {
void send_response(int fd, const Request& req, Response& res) {
  std::string head;
  int out = -1;
  // For a plain body, count is its size.
  std::uint64_t first = 0, count = res.body.size();
  if (res.file) {
    out = res.file->get();
    struct stat st {};
    // Anything but a regular file (a directory, for one) is answered 404.
    if (out < 0 || ::fstat(out, &st) != 0 || !S_ISREG(st.st_mode)) {
      out = -1;
      res = Response::text(404, "Not Found");
      count = res.body.size();
    } else {
      auto size = static_cast<std::uint64_t>(st.st_size);
      count = size;
      res.headers.emplace_back("Accept-Ranges", "bytes");
      // Range is honoured only for files.
      if (auto range = req.header("range"); !range.empty()) {
        if (auto r = parse_range(range, size)) {
          res.status = 206;
          first = r->first;
          // Both ends are inclusive: 0 to 499 is 500 bytes.
          count = r->last - r->first + 1;
          res.headers.emplace_back("Content-Range", "bytes " + std::to_string(r->first) + "-" + std::to_string(r->last) + "/" +
                                                        std::to_string(size));
        } else {
          // 416 with an empty body; out = -1 keeps the file from being sent.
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
  // HEAD gets only the head, whose Content-Length is still what the full answer would send.
  bool headOnly = req.method == "HEAD";
  if (!send_all(fd, head) || headOnly) return;
  if (out >= 0) {
    off_t off = static_cast<off_t>(first);
    std::uint64_t left = count;
    while (left > 0) {
      // sendfile advances off itself; at most 1 MiB per call, and it stops at the first zero or
      // error return, e.g. at end of file.
      ssize_t n = ::sendfile(fd, out, &off, static_cast<std::size_t>(std::min<std::uint64_t>(left, 1 << 20)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      left -= static_cast<std::uint64_t>(n);
    }
  } else {
    send_all(fd, res.body);
  }
}

}  // namespace

}  // namespace orbo::http
