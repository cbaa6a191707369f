// Serve mode: the page and the collection over loopback HTTP, refusing foreign hosts and sites.
#ifdef ORBO_WITH_SHELL
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/serve_mode.h"
#include "test_support.h"

namespace orbo::testing {
namespace {

// Each test gets a ServeMode built on the fixture's AppContext and set to port 40123 without
// opening a socket, so requests go straight to handle(); the Host and cookie defaults below assume
// that port.
class ServeModeTest : public DataHomeTest {
 protected:
  void SetUp() override {
    DataHomeTest::SetUp();
    serve = std::make_unique<ServeMode>(ctx);
    // The expected Host header, the printed address and the cookie name orbo-40123 all follow from
    // this port.
    serve->set_port_for_test(40123);
  }
  void TearDown() override {
    serve.reset();
    DataHomeTest::TearDown();
  }

  // A request from the served page: it carries the run's cookie.
  http::Request req(std::string method, std::string path, std::string host = "127.0.0.1:40123") {
    // An unrelated cookie comes first in the header, so a passing test shows the server finds its
    // own cookie after another one in the list.
    http::Request r = bare(std::move(method), std::move(path), std::move(host));
    r.headers["cookie"] = "theme=dark; " + serve->cookie_name() + "=" + serve->token();
    return r;
  }
  // A request with no credentials: only method, target, path, query and Host are set.
  static http::Request bare(std::string method, std::string path, std::string host = "127.0.0.1:40123") {
    http::Request r;
    r.method = std::move(method);
    r.target = path;
    // The query is split off at the first '?': "/?token=abc" gives path "/" and query "token=abc",
    // while target keeps the whole string for trace output.
    auto q = path.find('?');
    r.path = path.substr(0, q);
    if (q != std::string::npos) r.query = path.substr(q + 1);
    r.headers["host"] = std::move(host);
    return r;
  }

  // Returns the first header with exactly this name, compared case-sensitively, or an empty string
  // when none matches, which the tests read as absent.
  static std::string header(const http::Response& r, const std::string& name) {
    for (const auto& [k, v] : r.headers)
      if (k == name) return v;
    return {};
  }

  std::unique_ptr<ServeMode> serve;
};

TEST_F(ServeModeTest, LoadsAndSavesTheCollectionLikeTheCommands) {
  write(data() / "collection.json", R"({"cds":[{"id":"d1","title":"A"}],"meta":{}})");
  auto got = serve->handle(req("GET", "/api/data"));
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(json::parse(got.body)["cds"][0]["title"], "A") << got.body;

  auto put = req("PUT", "/api/data");
  put.headers["content-type"] = "application/json";
  put.headers["origin"] = "http://127.0.0.1:40123";
  put.headers["sec-fetch-site"] = "same-origin";
  put.body = R"({"cds":[{"title":"B","id":"d2"}],"meta":{},"sync":{"metaAt":0,"deleted":{},"account":""}})";
  auto saved = serve->handle(put);
  EXPECT_EQ(saved.status, 204);
  // Keys come back sorted at every level (id before title; account, deleted, metaAt), so the file
  // is written from the parsed document, not copied from the body.
  EXPECT_EQ(read(data() / "collection.json"),
            R"({"cds":[{"id":"d2","title":"B"}],"meta":{},"sync":{"account":"","deleted":{},"metaAt":0}})");
  // The previous copy is kept, as with save_data.
  EXPECT_EQ(read(data() / "collection.backup.json"), R"({"cds":[{"id":"d1","title":"A"}],"meta":{}})");
  EXPECT_EQ(serve->handle(req("GET", "/api/ping")).status, 204);
}

TEST_F(ServeModeTest, RefusesForeignHostsSitesAndBadBodies) {
  write(data() / "collection.json", R"({"cds":[]})");
  const std::string before = read(data() / "collection.json");
  for (const char* host : {"evil.example:40123", "127.0.0.1:40124", "127.0.0.1", ""})
    EXPECT_EQ(serve->handle(req("GET", "/api/data", host)).status, 421) << host;
  EXPECT_EQ(serve->handle(req("GET", "/index.html", "attacker.test:40123")).status, 421);

  struct Case {
    const char* origin;
    const char* site;
    int status;
  };
  // Each pair is refused with 403: a foreign origin with or without Sec-Fetch-Site, same-site with
  // no origin, and a loopback origin on another port with no Sec-Fetch-Site.
  for (const Case c : {Case{"http://evil.example", "cross-site", 403}, Case{"http://evil.example", "", 403},
                       Case{"", "same-site", 403}, Case{"http://127.0.0.1:9999", "", 403}}) {
    auto put = req("PUT", "/api/data");
    put.headers["content-type"] = "application/json";
    // An empty string in a case means the header is left out entirely, not sent empty.
    if (*c.origin) put.headers["origin"] = c.origin;
    if (*c.site) put.headers["sec-fetch-site"] = c.site;
    put.body = R"({"cds":[{"title":"X"}]})";
    EXPECT_EQ(serve->handle(put).status, c.status) << c.origin << " " << c.site;
  }
  auto notJson = req("PUT", "/api/data");
  notJson.headers["content-type"] = "text/plain";
  notJson.body = R"({"cds":[]})";
  // The body here is valid JSON, so the 415 comes from the text/plain type alone; below, an
  // unparsable body under the right type gets 400.
  EXPECT_EQ(serve->handle(notJson).status, 415);
  auto broken = req("PUT", "/api/data");
  broken.headers["content-type"] = "application/json";
  broken.body = "{";
  EXPECT_EQ(serve->handle(broken).status, 400);
  EXPECT_EQ(serve->handle(req("DELETE", "/api/data")).status, 405);
  // None of the refused requests above may change a byte of the stored file.
  EXPECT_EQ(read(data() / "collection.json"), before);
}

// A collection whose cds is not an array cannot be loaded: a read reports collection_unreadable
// with 500, and a write gets 409 and leaves the file as it was.
TEST_F(ServeModeTest, AnUnreadableCollectionIsNeverOverwritten) {
  write(data() / "collection.json", R"({"cds":5})");
  auto got = serve->handle(req("GET", "/api/data"));
  EXPECT_EQ(got.status, 500);
  EXPECT_NE(got.body.find("collection_unreadable"), std::string::npos);
  auto put = req("PUT", "/api/data");
  put.headers["content-type"] = "application/json";
  put.body = R"({"cds":[]})";
  auto r = serve->handle(put);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.body, "collection_unreadable");
  EXPECT_EQ(read(data() / "collection.json"), R"({"cds":5})");
}

// Each page load gets its own nonce, so two loads give different policies, and the marker
// ORBO_STYLE_NONCE never reaches the body.
TEST_F(ServeModeTest, ServesThePageWithAFreshNonceAndTheDesktopFlag) {
  auto a = serve->handle(req("GET", "/"));
  auto b = serve->handle(req("GET", "/index.html"));
  ASSERT_EQ(a.status, 200);
  const std::string csp = header(a, "Content-Security-Policy");
  EXPECT_NE(csp.find("script-src 'self' 'sha256-"), std::string::npos);
  EXPECT_NE(csp.find("'nonce-"), std::string::npos);
  EXPECT_NE(csp, header(b, "Content-Security-Policy"));
  EXPECT_EQ(a.body.find("ORBO_STYLE_NONCE"), std::string::npos);
  auto build = serve->handle(req("GET", "/build.js"));
  EXPECT_NE(build.body.find("window.ZEM_DESKTOP=true;"), std::string::npos);
  EXPECT_EQ(serve->handle(req("GET", "/nothing-here")).status, 404);
  EXPECT_EQ(serve->handle(req("POST", "/index.html")).status, 405);
}

// Each /api route and the page itself answer 401 without the run's token, and the 401 body must
// not contain collection data such as the id d1.
TEST_F(ServeModeTest, EveryDataRouteNeedsTheRunsSecret) {
  write(data() / "collection.json", R"({"cds":[{"id":"d1"}]})");
  const std::string before = read(data() / "collection.json");
  auto put = [&](http::Request r) {
    r.headers["content-type"] = "application/json";
    r.body = R"({"cds":[]})";
    return r;
  };
  // A guess of the right length made of 'a' characters, so a refusal cannot rest on a length check
  // alone.
  const std::string wrong = std::string(serve->token().size(), 'a');
  std::vector<http::Request> strangers = {
      bare("GET", "/api/data"), put(bare("PUT", "/api/data")), bare("GET", "/api/ping"),
      put(bare("POST", "/api/invoke/list_backups")), put(bare("POST", "/api/invoke/save_data")), bare("GET", "/"),
      bare("GET", "/api/data?token=" + wrong), bare("GET", "/?token="),
  };
  auto withCookie = bare("GET", "/api/data");
  withCookie.headers["cookie"] = serve->cookie_name() + "=" + wrong;
  strangers.push_back(withCookie);
  auto otherRun = bare("GET", "/api/data");
  // The right token under another port's cookie name must not count: the cookie name is tied to
  // this run's port.
  otherRun.headers["cookie"] = "orbo-40124=" + serve->token();
  strangers.push_back(otherRun);
  for (const auto& r : strangers) {
    SCOPED_TRACE(r.method + " " + r.target);
    auto got = serve->handle(r);
    EXPECT_EQ(got.status, 401);
    EXPECT_EQ(got.body.find("d1"), std::string::npos);
  }
  EXPECT_EQ(read(data() / "collection.json"), before);

  // The printed address trades its token for a cookie no script can read, and drops it from the bar.
  EXPECT_EQ(serve->address(), "http://127.0.0.1:40123/?token=" + serve->token());
  // Visiting the address with ?token= answers 303 to /, setting the token as an HttpOnly,
  // SameSite=Strict cookie that later requests carry.
  auto first = serve->handle(bare("GET", "/?token=" + serve->token()));
  EXPECT_EQ(first.status, 303);
  EXPECT_EQ(header(first, "Location"), "/");
  EXPECT_EQ(header(first, "Set-Cookie"), "orbo-40123=" + serve->token() + "; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(serve->handle(req("GET", "/")).status, 200);
  EXPECT_EQ(serve->handle(req("GET", "/api/data")).status, 200);
  // Programs may send it as a header instead; the page's own files need nothing.
  auto bearer = bare("GET", "/api/data");
  bearer.headers["authorization"] = "Bearer " + serve->token();
  EXPECT_EQ(serve->handle(bearer).status, 200);
  // build.js needs no credentials, unlike / which gave 401 when bare.
  EXPECT_EQ(serve->handle(bare("GET", "/build.js")).status, 200);
}

// POST /api/invoke/NAME runs the named command with the JSON body as its arguments and answers
// with the same text the command table gives directly.
TEST_F(ServeModeTest, CommandsAnswerAsInTheWindow) {
  write(data() / "collection.backup.json", R"({"cds":[1,2]})");
  auto post = [&](const std::string& name, std::string body) {
    auto r = req("POST", "/api/invoke/" + name);
    r.headers["content-type"] = "application/json";
    r.body = std::move(body);
    return serve->handle(r);
  };
  auto list = post("list_backups", "{}");
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.body, invoke(command_table(), ctx, "list_backups", json::object()).text());
  // The listing reports the backup written above with a cds count of 2 for its two-element array.
  EXPECT_EQ(json::parse(list.body)[0]["cds"], 2);
  EXPECT_EQ(post("read_backup", R"({"name":"collection.backup.json"})").body, R"({"cds":[1,2]})");

  struct Case {
    const char* name;
    const char* body;
    int status;
    const char* text;
  };
  // Each refusal carries the command's own message as its body: missing or unreadable arguments
  // and a path outside the backups give 400, an unknown command 404, and commands that need the
  // window 400 with a fixed sentence.
  const Case refusals[] = {
      {"read_backup", "{}", 400, "invalid args `name` for command `read_backup`: missing required key name"},
      {"read_backup", R"({"name":"../collection.json"})", 400, "That is not a backup."},
      {"read_backup", "{", 400, "The arguments of read_backup could not be read."},
      {"format_disk", "{}", 404, "Command format_disk not found"},
      {"add_audio", R"({"cdId":"d1"})", 400, "That needs the ORBO window: it cannot be done from a browser."},
      {"choose_audio_location", "{}", 400, "That needs the ORBO window: it cannot be done from a browser."},
      {"save_export", R"({"name":"x.json","data":"{}"})", 400, "That needs the ORBO window: it cannot be done from a browser."},
      // A change made for another file is a conflict the page settles by saving the whole document.
      {"save_changes", R"({"put":[],"removed":[],"count":0})", 409, "collection_changed"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    auto r = post(c.name, c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.text);
  }
  // The invoke route takes only POST with a JSON type, and answers 403 to a cross-site request
  // even when the type is right.
  auto get = req("GET", "/api/invoke/list_backups");
  EXPECT_EQ(serve->handle(get).status, 405);
  auto plain = req("POST", "/api/invoke/list_backups");
  plain.headers["content-type"] = "text/plain";
  EXPECT_EQ(serve->handle(plain).status, 415);
  auto foreign = req("POST", "/api/invoke/list_backups");
  foreign.headers["content-type"] = "application/json";
  foreign.headers["sec-fetch-site"] = "cross-site";
  EXPECT_EQ(serve->handle(foreign).status, 403);
}

// Covers and library audio are served as file responses typed from their extension, but
// collection.json, files outside the data folder, a symlink leading out and an encoded .. step all
// give 404.
TEST_F(ServeModeTest, ServesCoversAndLibraryAudioUnderTheRunsSecret) {
  write(data() / "covers" / "c 1.png", "picture");
  write(data() / "audio" / "d1" / "01.wav", "RIFFsound");
  write(home() / "elsewhere" / "x.wav", "private");
  // 02.wav sits inside the audio folder but links to the private file outside it, and it must
  // still give 404.
  std::filesystem::create_symlink(home() / "elsewhere" / "x.wav", data() / "audio" / "d1" / "02.wav");
  // substr(1) drops the leading '/' of the absolute path so it follows /api/files/ without a
  // doubled slash.
  auto at = [&](const std::filesystem::path& p) { return "/api/files/" + http::percent_encode_path(p.string().substr(1)); };
  auto cover = serve->handle(req("GET", at(data() / "covers" / "c 1.png")));
  EXPECT_EQ(cover.status, 200);
  ASSERT_TRUE(cover.file);
  EXPECT_EQ(header(cover, "Content-Type"), "image/png");
  EXPECT_EQ(header(cover, "X-Content-Type-Options"), "nosniff");
  auto sound = serve->handle(req("GET", at(data() / "audio" / "d1" / "01.wav")));
  EXPECT_EQ(sound.status, 200);
  EXPECT_EQ(header(sound, "Content-Type"), "audio/wav");
  // The page learns where to find them.
  EXPECT_NE(serve->handle(req("GET", "/build.js")).body.find("window.ZEM_FILES=\"/api/files/\";"), std::string::npos);

  struct Case {
    http::Request request;
    int status;
  };
  auto foreign = req("GET", at(data() / "covers" / "c 1.png"));
  foreign.headers["sec-fetch-site"] = "cross-site";
  const Case refusals[] = {
      {bare("GET", at(data() / "covers" / "c 1.png")), 401},
      {foreign, 403},
      {req("POST", at(data() / "covers" / "c 1.png")), 405},
      {req("GET", at(data() / "collection.json")), 404},
      {req("GET", at(home() / "elsewhere" / "x.wav")), 404},
      {req("GET", at(data() / "audio" / "d1" / "02.wav")), 404},
      {req("GET", "/api/files/" + http::percent_encode_path((data() / "covers").string().substr(1)) + "/%2e%2e/collection.json"), 404},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.request.method + " " + c.request.path);
    auto r = serve->handle(c.request);
    EXPECT_EQ(r.status, c.status);
    EXPECT_FALSE(r.file);
  }
}

// Runs a real listener, so the limits checked here apply while the request is still being read off
// the socket.
TEST_F(ServeModeTest, TheRealServerRefusesAnOversizedBody) {
  ServeMode live(ctx);
  auto port = live.start(0);
  ASSERT_TRUE(port);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(*port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Only headers are sent, announcing one byte over kServeMaxBody, so the 413 rests on the
  // declared length alone.
  std::string request = "PUT /api/data HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(*port) +
                        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(kServeMaxBody + 1) +
                        "\r\n\r\n";
  ASSERT_EQ(send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  // Zero-filled and read one byte short, so the first reply ends in a zero for the std::string
  // below.
  char buf[256] = {};
  ssize_t n = recv(fd, buf, sizeof buf - 1, 0);
  close(fd);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf).rfind("HTTP/1.1 413", 0), 0u) << buf;

  // Without the secret, a body is refused before a byte of it is read.
  fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  request = "PUT /api/data HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(*port) +
            "\r\nContent-Type: application/json\r\nContent-Length: 100000000\r\n\r\n";
  ASSERT_EQ(send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  n = recv(fd, buf, sizeof buf - 1, 0);
  close(fd);
  ASSERT_GT(n, 0);
  // buf still holds the first reply, so the second must be terminated at its own length.
  buf[n] = 0;
  EXPECT_EQ(std::string(buf).rfind("HTTP/1.1 401", 0), 0u) << buf;
  live.stop();
}

}  // namespace
}  // namespace orbo::testing
#endif
