// The loopback server under clients that stall, flood or hang up.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/http_server.h"

namespace orbo::http {
namespace {

// `from`: the loopback address the connection comes from.
int connect_to(std::uint16_t port, const char* from = nullptr) {
  // Opens a TCP connection to the server on the loopback address. When `from` is given, the socket
  // is bound to that source address first, so the server's peer lookup reports it. Returns -1
  // after closing the socket when the bind or the connect fails, so callers can assert on a
  // negative value.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (from) {
    sockaddr_in src{};
    src.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &src.sin_addr);
    // Binding before connect fixes the source address. The port stays zero from the
    // value-initialised struct, so the kernel picks a free source port for each of many
    // connections from the same address.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) {
      ::close(fd);
      return -1;
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Asserts the whole string left in one send. MSG_NOSIGNAL makes a write to a peer that already
// hung up return an error instead of raising SIGPIPE and ending the test process.
void send_text(int fd, const std::string& s) { ASSERT_EQ(::send(fd, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size())); }

// What arrives within `ms` (until the server closes or stops sending).
std::string receive(int fd, int ms = 5000) {
  std::string out;
  char buf[4096];
  // The deadline is fixed once, so `ms` bounds the whole read, not each recv. The loop ends at
  // EOF, an error, or a poll timeout. A server that answers but keeps the connection open
  // therefore costs the full remaining time.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Text before the first CRLF. With no CRLF the whole reply is returned, and an empty reply gives
// an empty string, so a failed exchange shows up as a mismatch, not a crash.
std::string status_line(const std::string& r) { return r.substr(0, r.find("\r\n")); }

std::string exchange_from(std::uint16_t port, const char* from, const std::string& request) {
  int fd = connect_to(port, from);
  // A connection that could not be made answers an empty string, which no expected status line
  // matches.
  if (fd < 0) return "";
  send_text(fd, request);
  std::string out = receive(fd);
  ::close(fd);
  return out;
}

std::string exchange(std::uint16_t port, const std::string& request) { return exchange_from(port, nullptr, request); }

// The handler reports the body length it was handed, so a test can tell a fully read body ("got
// 900") from a truncated one.
Response echo(const Request& r) { return Response::text(200, "got " + std::to_string(r.body.size())); }

// Server counters change on its own threads, so tests poll. With the default 5000 ms that is 500
// tries, 10 ms apart, plus one last check.
template <typename Pred>
bool eventually(Pred p, int ms = 5000) {
  for (int i = 0; i < ms / 10; ++i) {
    if (p()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return p();
}

// The head promises 100 body bytes but only 9 arrive, so a connection thread stays blocked
// reading. stop() must end it: the count is checked to be zero right after stop, before the server
// object is destroyed and while the client is still open.
TEST(HttpServer, StopWaitsUntilAClientThatNeverFinishesIsGone) {
  // A connection thread still inside the server after stop() would use freed memory.
  auto server = std::make_unique<Server>(echo);
  auto port = server->start(0);
  ASSERT_TRUE(port);
  int slow = connect_to(*port);
  send_text(slow, "PUT / HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nonly part");
  ASSERT_TRUE(eventually([&] { return server->connections() == 1; }));
  server->stop();
  EXPECT_EQ(server->connections(), 0);
  server.reset();
  ::close(slow);
}

// Four clients each send one byte of a request line and take all four connection slots.
// headSeconds of 1 is the budget for a whole head.
TEST(HttpServer, SlowHeadsAreCutOffAndOthersAreToldTheServerIsBusy) {
  Limits limits;
  limits.headSeconds = 1;
  limits.maxConnections = 4;
  limits.maxWaiting = 4;
  Server server(echo, limits);
  auto port = server.start(0);
  ASSERT_TRUE(port);
  std::vector<int> slow;
  for (int i = 0; i < 4; ++i) {
    slow.push_back(connect_to(*port));
    send_text(slow.back(), "G");
  }
  // Only once all four are counted is the next connection sure to find no free slot.
  ASSERT_TRUE(eventually([&] { return server.connections() == 4; }));
  // Every slot is taken: the request line is read and answered, not reset.
  EXPECT_EQ(status_line(exchange(*port, "GET / HTTP/1.1\r\nHost: x\r\n\r\n")), "HTTP/1.1 503 Service Unavailable");
  // A head that trickles in is bounded as a whole, not per byte.
  for (int i = 0; i < 3; ++i) {
    // Three rounds 400 ms apart keep every gap under the one-second limit, but the total of 1.2 s
    // passes it. A timer reset per byte would never fire; one over the whole head must answer 408.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    for (int fd : slow) ::send(fd, "E", 1, MSG_NOSIGNAL);
  }
  for (int fd : slow) {
    EXPECT_EQ(status_line(receive(fd, 3000)), "HTTP/1.1 408 Request Timeout");
    ::close(fd);
  }
  // After the slow clients close their sockets the slots are free again, and an ordinary request
  // gets 200.
  ASSERT_TRUE(eventually([&] { return server.connections() == 0; }));
  EXPECT_EQ(status_line(exchange(*port, "GET / HTTP/1.1\r\nHost: x\r\n\r\n")), "HTTP/1.1 200 OK");
}

TEST(HttpServer, OneClientHoldingManyConnectionsCannotStopAnotherBeingAnswered) {
  Limits limits;
  limits.maxConnections = 6;
  limits.maxWaiting = 8;
  limits.maxPerClient = 3;
  Server server(echo, limits);
  // Here the connections from 127.0.0.2 are one client and the others are not capped.
  server.set_client_of([](int fd) -> std::optional<std::uint32_t> {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len);
    if (peer.sin_addr.s_addr == htonl(0x7f000002)) return 2;
    return std::nullopt;
  });
  auto port = server.start(0);
  ASSERT_TRUE(port);
  std::vector<int> slow;
  for (int i = 0; i < 9; ++i) {
    slow.push_back(connect_to(*port, "127.0.0.2"));
    ASSERT_GE(slow.back(), 0);
    send_text(slow.back(), "G");
  }
  // All nine connections are counted, though this client may be served on only three at once.
  ASSERT_TRUE(eventually([&] { return server.connections() == 9; }));
  // The slow client holds its three; the rest of the server answers everyone else.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(status_line(exchange(*port, "GET / HTTP/1.1\r\nHost: x\r\n\r\n")), "HTTP/1.1 200 OK");
  // and it is told it is over its share rather than cut off.
  EXPECT_EQ(status_line(exchange_from(*port, "127.0.0.2", "GET / HTTP/1.1\r\nHost: x\r\n\r\n")),
            "HTTP/1.1 503 Service Unavailable");
  for (int fd : slow) ::close(fd);
  ASSERT_TRUE(eventually([&] { return server.connections() == 0; }));
  // Once the slow connections are gone, the same address is answered normally again.
  EXPECT_EQ(status_line(exchange_from(*port, "127.0.0.2", "GET / HTTP/1.1\r\nHost: x\r\n\r\n")), "HTTP/1.1 200 OK");
}

// The client key is the account behind the connection. peer_account is recorded only to check what
// the server saw; other_account_of is what the server groups by.
TEST(HttpServer, ClientsAreToldApartByTheAccountThatConnects) {
  Limits limits;
  limits.maxConnections = 6;
  limits.maxPerClient = 3;
  Server server(echo, limits);
  std::mutex m;
  std::set<std::uint32_t> accounts;
  server.set_client_of([&](int fd) {
    if (auto uid = peer_account(fd)) {
      std::lock_guard<std::mutex> g(m);
      accounts.insert(*uid);
    }
    return other_account_of(fd);
  });
  auto port = server.start(0);
  ASSERT_TRUE(port);
  EXPECT_EQ(status_line(exchange(*port, "GET / HTTP/1.1\r\nHost: x\r\n\r\n")), "HTTP/1.1 200 OK");
  {
    std::lock_guard<std::mutex> g(m);
    // A request from this process must be attributed to exactly the running account.
    EXPECT_EQ(accounts, std::set<std::uint32_t>{static_cast<std::uint32_t>(::geteuid())});
  }
  if (::geteuid() != 0) GTEST_SKIP() << "another account's connections need a process that can become that account";

  // A process of another account opens many slow connections and keeps them.
  int ready[2], done[2];
  // `ready` tells the parent the child's connections are open. `done` keeps the child, and so its
  // sockets, alive until the parent has finished checking.
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group is changed before the user: once the user id is dropped the process could no
    // longer change its group. Exit status 2 marks a failed switch, which the final status check
    // catches.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    std::vector<int> fds;
    for (int i = 0; i < 10; ++i) {
      int fd = connect_to(*port);
      // Each connection sends one byte of a head and stays open; a failed connect is kept as -1 in
      // the list.
      if (fd >= 0) ::send(fd, "G", 1, MSG_NOSIGNAL);
      fds.push_back(fd);
    }
    char c = 1;
    (void)!::write(ready[1], &c, 1);
    (void)!::read(done[0], &c, 1);
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> g(m);
    return accounts.count(65534) == 1;
  }));
  // The ten connections of the other account are all counted, and the three requests below still
  // get 200.
  ASSERT_TRUE(eventually([&] { return server.connections() == 10; }));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(status_line(exchange(*port, "GET / HTTP/1.1\r\nHost: x\r\n\r\n")), "HTTP/1.1 200 OK");
  (void)!::write(done[1], &c, 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The child must have switched accounts and exited normally, with status 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

// maxBody limits one body; bodiesInFlight limits the sum of all bodies being received. The third
// argument checks the head before any body is read and refuses without an X-Key of "open".
TEST(HttpServer, HeadersAreCheckedBeforeTheBodyAndBodiesShareOneBound) {
  Limits limits;
  limits.maxBody = 1000;
  limits.bodiesInFlight = 1500;
  std::atomic<int> handled{0};
  Server server(
      [&](const Request& r) {
        ++handled;
        return echo(r);
      },
      limits, [](const Request& r) -> std::optional<Response> {
        if (r.header("x-key") != "open") return Response::text(401, "no");
        return std::nullopt;
      });
  auto port = server.start(0);
  ASSERT_TRUE(port);
  // Refused at the head: the answer comes without the body ever being sent.
  int fd = connect_to(*port);
  // Only the head is sent; the 401 must come anyway, so the server did not wait for the 900
  // promised bytes.
  send_text(fd, "PUT / HTTP/1.1\r\nHost: x\r\nContent-Length: 900\r\n\r\n");
  EXPECT_EQ(status_line(receive(fd, 3000)), "HTTP/1.1 401 Unauthorized");
  ::close(fd);

  // One body of 900 bytes on its way holds its share; a second one would pass the bound.
  int first = connect_to(*port);
  send_text(first, "PUT / HTTP/1.1\r\nHost: x\r\nX-Key: open\r\nContent-Length: 900\r\n\r\nabc");
  // The pause lets the server reserve the first body's 900 bytes before the second request
  // arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // A second body of 900 would make 1800, over the shared bound of 1500, so it is turned away with
  // 503.
  EXPECT_EQ(status_line(exchange(*port, "PUT / HTTP/1.1\r\nHost: x\r\nX-Key: open\r\nContent-Length: 900\r\n\r\n")),
            "HTTP/1.1 503 Service Unavailable");
  // 3 bytes already sent plus 897 make the promised 900, completing the first request.
  send_text(first, std::string(897, 'x'));
  std::string answer = receive(first);
  EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK");
  EXPECT_NE(answer.find("got 900"), std::string::npos);
  ::close(first);
  // Released again.
  EXPECT_EQ(status_line(exchange(*port, "PUT / HTTP/1.1\r\nHost: x\r\nX-Key: open\r\nContent-Length: 3\r\n\r\nabc")),
            "HTTP/1.1 200 OK");
  // 1001 is over maxBody of 1000 on its own, so 413 comes whatever else is in flight.
  EXPECT_EQ(status_line(exchange(*port, "PUT / HTTP/1.1\r\nHost: x\r\nX-Key: open\r\nContent-Length: 1001\r\n\r\n")),
            "HTTP/1.1 413 Payload Too Large");
  // Only the 900-byte and 3-byte bodies reached the handler; the 401, 503 and 413 answers were
  // given without it.
  EXPECT_EQ(handled.load(), 2);
}

TEST(HttpServer, AnswersExpectContinueBeforeTheBody) {
  Server server(echo);
  auto port = server.start(0);
  ASSERT_TRUE(port);
  int fd = connect_to(*port);
  send_text(fd, "PUT / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n");
  // The exact match shows the interim 100 line is all that was sent. The server is still waiting
  // for the body, so receive returns only at its 1500 ms deadline.
  EXPECT_EQ(receive(fd, 1500), "HTTP/1.1 100 Continue\r\n\r\n");
  send_text(fd, "hello");
  std::string answer = receive(fd);
  EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK");
  EXPECT_NE(answer.find("got 5"), std::string::npos);
  ::close(fd);
}

}  // namespace
}  // namespace orbo::http
