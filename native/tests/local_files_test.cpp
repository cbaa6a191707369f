/*
 * Checks a loopback HTTP server that serves files only from allowed folders and only to requests
 * carrying its path prefix and its own Host. Each request goes over a fresh TCP connection as raw
 * HTTP/1.1 text, and the reply is read until the server closes. SetUp writes a cover and the
 * collection under the data folder and a file under the home folder outside it, starts the server
 * on the context's file scope, and splits its base URL into host and path prefix. The tests cover
 * byte ranges, paths that lead outside, a wrong prefix or Host, linked folders, and a file swapped
 * for a link while requests run.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "net/local_files.h"
#include "test_support.h"

namespace orbo::testing {
namespace {

// One raw HTTP exchange with the loopback server.
std::string exchange(std::uint16_t port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A refused connection yields an empty string rather than a response.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return "";
  ::send(fd, request.data(), request.size(), 0);
  std::string out;
  char buf[4096];
  // Reads until recv returns 0 or fails, so the whole reply arrives only because the server closes
  // the connection after answering.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

class LocalFilesTest : public DataHomeTest {
 protected:
  void SetUp() override {
    DataHomeTest::SetUp();
    write(data() / "covers" / "a b.jpg", "0123456789");
    write(data() / "collection.json", R"({"cds":[]})");
    write(home() / "elsewhere" / "song.flac", "secret");
    server = std::make_unique<LocalFileServer>(ctx.file_scope);
    ASSERT_TRUE(server->start());
    base = server->base_url();
    auto slash = base.find('/', 7);
    host = base.substr(7, slash - 7);
    prefix = base.substr(slash);
  }
  std::string get(const std::string& path, const std::string& extra = "", const std::string& hostHeader = "") {
    // The port is the text after the colon in host; the Host header is host unless a test passes
    // another one.
    return exchange(std::stoi(host.substr(host.find(':') + 1)),
                    "GET " + path + " HTTP/1.1\r\nHost: " + (hostHeader.empty() ? host : hostHeader) + "\r\n" + extra + "\r\n");
  }
  static std::string status(const std::string& response) { return response.substr(0, response.find("\r\n")); }
  // Everything after the first blank line; a reply of 416 gives an empty body here.
  static std::string body(const std::string& response) { return response.substr(response.find("\r\n\r\n") + 4); }

  std::unique_ptr<LocalFileServer> server;
  std::string base, host, prefix;
};

TEST_F(LocalFilesTest, ServesAllowedFilesWithRanges) {
  // The absolute path loses its leading slash before being appended to the prefix, and is
  // percent-encoded so the space in "a b.jpg" is sent as an escape.
  std::string cover = prefix + http::percent_encode_path((data() / "covers" / "a b.jpg").string().substr(1));
  auto whole = get(cover);
  EXPECT_EQ(status(whole), "HTTP/1.1 200 OK");
  EXPECT_NE(whole.find("Content-Type: image/jpeg"), std::string::npos);
  EXPECT_EQ(body(whole), "0123456789");

  struct Case {
    const char* range;
    const char* status;
    const char* body;
  };
  // On the 10-byte cover, ranges are inclusive: 2-4 gives "234", "7-" runs to the end, "-2" is the
  // last two bytes, an end past the file is cut to byte 9, and a start of 10 (the size) is
  // refused.
  const Case cases[] = {
      {"bytes=2-4", "HTTP/1.1 206 Partial Content", "234"},
      {"bytes=7-", "HTTP/1.1 206 Partial Content", "789"},
      {"bytes=-2", "HTTP/1.1 206 Partial Content", "89"},
      {"bytes=5-100", "HTTP/1.1 206 Partial Content", "56789"},
      {"bytes=10-", "HTTP/1.1 416 Range Not Satisfiable", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    auto r = get(cover, std::string("Range: ") + c.range + "\r\n");
    EXPECT_EQ(status(r), c.status);
    EXPECT_EQ(body(r), c.body);
  }
}

TEST_F(LocalFilesTest, ReachesNothingOutsideTheAllowedFolders) {
  // Each is refused: a file outside the allowed folders, collection.json beside covers rather than
  // in it, a ".." step, the same step written as an escape, and a system path.
  const std::string outside[] = {
      prefix + (home() / "elsewhere" / "song.flac").string().substr(1),
      prefix + (data() / "collection.json").string().substr(1),
      prefix + (data() / "covers" / ".." / "collection.json").string().substr(1),
      prefix + (data() / "covers" / "%2e%2e" / "collection.json").string().substr(1),
      prefix + "etc/passwd",
  };
  for (const auto& path : outside) {
    SCOPED_TRACE(path);
    EXPECT_EQ(status(get(path)), "HTTP/1.1 404 Not Found");
  }
  // A link inside the covers folder that points outside is not followed out.
  std::filesystem::create_symlink(home() / "elsewhere" / "song.flac", data() / "covers" / "link.jpg");
  EXPECT_EQ(status(get(prefix + (data() / "covers" / "link.jpg").string().substr(1))), "HTTP/1.1 404 Not Found");
  // Folders allowed at run time become reachable.
  ctx.file_scope.allow(home() / "elsewhere");
  // The same file refused in the loop above is now served.
  EXPECT_EQ(body(get(prefix + (home() / "elsewhere" / "song.flac").string().substr(1))), "secret");
}

TEST_F(LocalFilesTest, RefusesWithoutTheTokenOrWithAnotherHost) {
  std::string file = (data() / "covers" / "a b.jpg").string().substr(1);
  // A path without the prefix, and one under a different prefix, both get 404 rather than a
  // distinct refusal.
  EXPECT_EQ(status(get("/" + http::percent_encode_path(file))), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(status(get("/0000/" + http::percent_encode_path(file))), "HTTP/1.1 404 Not Found");
  // Right prefix and path, but a Host other than the server's own, gives 421.
  EXPECT_EQ(status(get(prefix + http::percent_encode_path(file), "", "evil.example:80")), "HTTP/1.1 421 Misdirected Request");
}

TEST_F(LocalFilesTest, ALinkedCoversOrAudioFolderAllowsNothing) {
  write(home() / "documents" / "letter.jpg", "private");
  for (const char* sub : {"covers", "audio"}) {
    SCOPED_TRACE(sub);
    std::filesystem::remove_all(data() / sub);
    // The covers or audio folder itself is replaced by a link to a folder outside.
    std::filesystem::create_directory_symlink(home() / "documents", data() / sub);
    EXPECT_EQ(status(get(prefix + http::percent_encode_path((data() / sub / "letter.jpg").string().substr(1)))),
              "HTTP/1.1 404 Not Found");
    // Removes only the link, so the next pass starts with no such folder.
    std::filesystem::remove(data() / sub);
  }
  // A link further down is refused as well.
  std::filesystem::create_directories(data() / "audio");
  std::filesystem::create_directory_symlink(home() / "documents", data() / "audio" / "d1");
  EXPECT_EQ(status(get(prefix + http::percent_encode_path((data() / "audio" / "d1" / "letter.jpg").string().substr(1)))),
            "HTTP/1.1 404 Not Found");
}

TEST_F(LocalFilesTest, ACoverSwappedForALinkNeverServesTheLinkedFile) {
  // What was checked is what is sent: the file is opened once, through the allowed folder.
  const auto cover = data() / "covers" / "swap.jpg";
  const auto spare = data() / "covers" / "spare.jpg";
  const auto link = data() / "covers" / "link.tmp";
  write(cover, "cover");
  // The link's target is the "secret" file, so a leak is visible in the body.
  std::filesystem::create_symlink(home() / "elsewhere" / "song.flac", link);
  std::atomic<bool> done{false};
  // Cycles renames so that the cover's name alternately holds the real cover and the link; failed
  // renames are ignored through ec.
  std::thread swapper([&] {
    std::error_code ec;
    while (!done.load()) {
      std::filesystem::rename(cover, spare, ec);
      std::filesystem::rename(link, cover, ec);
      std::filesystem::rename(cover, link, ec);
      std::filesystem::rename(spare, cover, ec);
    }
  });
  const std::string path = prefix + http::percent_encode_path(cover.string().substr(1));
  int leaked = 0, served = 0;
  // Replies may be 404 while the link or nothing holds the name; only a body of "secret" counts as
  // a leak.
  for (int i = 0; i < 400; ++i) {
    std::string r = get(path);
    if (body(r) == "secret") ++leaked;
    if (status(r) == "HTTP/1.1 200 OK") ++served;
  }
  done = true;
  swapper.join();
  EXPECT_EQ(leaked, 0);
  // At least one 200 shows the real cover was still served during the race, so the zero leaks are
  // not just all refusals.
  EXPECT_GT(served, 0);
}

}  // namespace
}  // namespace orbo::testing
