// Downloading covers against a local HTTPS stand-in for the picture hosts, and opening the
// release page through a fake URL handler.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/build_settings.h"
#include "covers/cover_fetch.h"
#include "test_support.h"

// The process environment, copied by run into each child's environment and passed whole to the
// node server.
extern char** environ;

namespace orbo::testing {
namespace {

// Runs a program with extra environment entries; answers its exit status and standard output.
std::pair<int, std::string> run(std::vector<std::string> argv, const std::vector<std::string>& extraEnv = {}, bool quiet = false) {
  // The child gets a copy of this process's environment followed by extraEnv; av and ev point into
  // argv and envs, so those vectors must not change until the spawn is done.
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) envs.emplace_back(*e);
  envs.insert(envs.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> av, ev;
  for (auto& a : argv) av.push_back(a.data());
  av.push_back(nullptr);
  for (auto& e : envs) ev.push_back(e.data());
  ev.push_back(nullptr);
  int out[2];
  // Close-on-exec keeps the pipe ends out of the child; the dup2 onto standard output gives the
  // child a descriptor without that flag.
  if (::pipe2(out, O_CLOEXEC) != 0) return {-1, ""};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  if (quiet) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int e = posix_spawnp(&pid, av[0], &fa, nullptr, av.data(), ev.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  // The parent's write end is closed just before, so read sees end of file once the child exits;
  // reading everything before waitpid keeps a child with more output than the pipe holds from
  // blocking forever.
  std::string text;
  if (e == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  // A failed spawn leaves no child to wait for, so both pipe ends are already closed and -1 is
  // returned; a child ended by a signal also reports -1 below.
  if (e != 0) return {-1, ""};
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

// Byte i is (i*31+7) mod 256, so indexes 0, 1 and 9 give 7, 38 and 30; downloads are compared to
// this sequence, so the server must produce the same bytes for a given size.
std::string picture(std::size_t size) {
  std::string b(size, '\0');
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<char>((i * 31 + 7) & 255);
  return b;
}

// The stand-in server with its own certificate, made for this run.
class CoverHostStandIn {
 public:
  // Makes a temporary folder and a certificate naming the two cover hosts and elsewhere.example,
  // then starts the node server and waits for its first line before any test runs.
  void start() {
    std::string tmpl = (stdfs::temp_directory_path() / "orbo-cover-host-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    cert_ = (dir_ / "cert.pem").string();
    auto [rc, out] = run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                          "-keyout", (dir_ / "key.pem").string(), "-out", cert_, "-days", "2", "-subj", "/CN=orbo-cover-stand-in",
                          "-addext", "subjectAltName=DNS:i.discogs.com,DNS:img.discogs.com,DNS:elsewhere.example"},
                          {}, /*quiet=*/true);
    ASSERT_EQ(rc, 0) << "openssl could not make the stand-in's certificate";

    // in becomes the server's standard input and stays open from this side; out2 carries only the
    // startup line.
    int in[2], out2[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out2, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out2[1], 1);
    std::string script = std::string(ORBO_REPO_ROOT) + "/tools/standins/covers/server.mjs";
    std::vector<std::string> argv = {"node", script, "--key", (dir_ / "key.pem").string(), "--cert", cert_};
    std::vector<char*> av;
    for (auto& a : argv) av.push_back(a.data());
    av.push_back(nullptr);
    int e = posix_spawnp(&pid_, "node", &fa, nullptr, av.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out2[1]);
    // Holding the write end keeps the server running until stop closes it.
    stdin_ = in[1];
    ASSERT_EQ(e, 0) << "node could not be started";
    std::string line;
    char c;
    while (::read(out2[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out2[0]);
    // The line must read 'listening <tls port> <plain port>'; 10 is the length of the prefix, so
    // 'listening 4431 8080' gives port_ 4431 and plainPort_ 8080.
    ASSERT_EQ(line.rfind("listening ", 0), 0u) << "the stand-in did not start: " << line;
    std::size_t space = line.find(' ', 10);
    ASSERT_NE(space, std::string::npos) << line;
    port_ = std::stoi(line.substr(10, space - 10));
    plainPort_ = std::stoi(line.substr(space + 1));
  }

  // Fields are reset after use, so a second call neither closes nor signals again; remove_all
  // takes an error_code so cleanup cannot throw.
  void stop() {
    if (stdin_ >= 0) ::close(stdin_);  // the stand-in ends when its input closes
    stdin_ = -1;
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
    std::error_code ec;
    if (!dir_.empty()) stdfs::remove_all(dir_, ec);
  }

  // Settings as the override file gives them, pointing the allowed hosts at the stand-in.
  json settings(long timeoutMs) const {
    // Only the two listed hosts may be fetched; coverCaFile trusts the certificate made in start,
    // and the connect entries send port 80 to the plain port and other requests to the TLS port.
    return json{{"projectPage", "https://example.org/orbo"},
                {"coverHosts", {"i.discogs.com", "img.discogs.com"}},
                {"coverCaFile", cert_},
                // Plain HTTP reaches the stand-in's plain port, so an http fetch would succeed.
                {"coverConnectTo", {":80:127.0.0.1:" + std::to_string(plainPort_), "::127.0.0.1:" + std::to_string(port_)}},
                {"coverTimeoutMs", timeoutMs}};
  }
  // Goes through BuildSettings::from_json and CoverFetchOptions::from, so tests use the same
  // parsing as the override file; the default allows 10000 ms.
  CoverFetchOptions options(long timeoutMs = 10000) const {
    return CoverFetchOptions::from(BuildSettings::from_json(settings(timeoutMs)));
  }
  const stdfs::path& dir() const { return dir_; }

 private:
  stdfs::path dir_;
  std::string cert_;
  pid_t pid_ = 0;
  int stdin_ = -1;
  int port_ = 0;
  int plainPort_ = 0;
};

class FetchCoverTest : public DataHomeTest {
 protected:
  // One server serves the whole suite; it is started once here and stopped in TearDownTestSuite.
  static void SetUpTestSuite() {
    standIn = new CoverHostStandIn();
    standIn->start();
  }
  static void TearDownTestSuite() {
    standIn->stop();
    delete standIn;
    standIn = nullptr;
  }
  void SetUp() override {
    DataHomeTest::SetUp();
    if (HasFatalFailure()) return;
    // Proxy variables from the environment are removed so requests go straight to the local
    // server.
    for (const char* v : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(v);
  }
  static inline CoverHostStandIn* standIn = nullptr;
};

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Every case fails during address checking, so none reaches the server; they cover a missing
// scheme, plain HTTP, look-alike hosts, user info before the host, a host only in the query and
// other schemes.
TEST_F(FetchCoverTest, AddressesOtherThanTheCoverHostsAreRefusedBeforeAnyRequest) {
  struct Case {
    const char* url;
    const char* error;
  } cases[] = {
      {"cover.jpg", "That is not a web address."},
      {"", "That is not a web address."},
      {"https://", "That is not a web address."},
      {"http://", "That is not a web address."},
      {"//i.discogs.com/x.jpg", "That is not a web address."},
      {"http://i.discogs.com/x.jpg", "Only Discogs cover pictures can be downloaded."},
      {"https://other.example/x.jpg", "Only Discogs cover pictures can be downloaded."},
      {"https://i.discogs.com.evil.example/x.jpg", "Only Discogs cover pictures can be downloaded."},
      {"https://i.discogs.com@evil.example/x.jpg", "Only Discogs cover pictures can be downloaded."},
      {"https://evil.example/?u=https://i.discogs.com/", "Only Discogs cover pictures can be downloaded."},
      {"ftp://i.discogs.com/x.jpg", "Only Discogs cover pictures can be downloaded."},
      {"file:///etc/passwd", "Only Discogs cover pictures can be downloaded."},
      {"javascript:alert(1)", "Only Discogs cover pictures can be downloaded."},
      {"data:image/png;base64,YWJj", "Only Discogs cover pictures can be downloaded."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(call("fetch_cover", {{"url", c.url}}).error, c.error);
  }
}

// Surrounding whitespace is tolerated, a body of exactly 5242880 bytes without a length header is
// accepted, and a redirect to elsewhere.example, outside the cover hosts, is followed.
TEST_F(FetchCoverTest, AnswersThePicturesBytes) {
  struct Case {
    std::string url;
    std::size_t size;
  } cases[] = {
      {"https://i.discogs.com/picture?size=3000", 3000},
      {"https://img.discogs.com/picture?size=1", 1},
      {"  https://I.Discogs.COM/picture?size=20\n", 20},               // the parsed host is lower case
      {"https:\\\\i.discogs.com\\picture?size=21", 21},               // backslashes as in the URL standard
      {"https://i.discogs.com/picture?size=5242880&length=none", 5242880},
      {"https://i.discogs.com/picture?size=10&type=image/png;%20q=1", 10},
      {"https://i.discogs.com/redirect/10", 1000},
      {"https://i.discogs.com/to?location=https://elsewhere.example/picture", 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = fetch_cover(c.url, standIn->options());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, picture(c.size));
  }
}

// 5242881 bytes without a length header is refused where 5242880 passed, a content type spelled
// with a capital letter is refused, and a redirect from HTTPS to plain HTTP fails inside the
// client.
TEST_F(FetchCoverTest, RefusesAnswersThatAreNotAPicture) {
  struct Case {
    std::string url;
    std::string error;  // a trailing ": " means the HTTP client's own words follow
  } cases[] = {
      {"https://i.discogs.com/status/404", "Could not download the cover (404 Not Found)."},
      {"https://i.discogs.com/status/503", "Could not download the cover (503 Service Unavailable)."},
      {"https://i.discogs.com/status/599", "Could not download the cover (599 <unknown status code>)."},
      {"https://i.discogs.com/status/204", "That address is not a picture."},
      {"https://i.discogs.com/picture?type=text/html", "That address is not a picture."},
      {"https://i.discogs.com/picture?type=Image/jpeg", "That address is not a picture."},
      {"https://i.discogs.com/picture?type=none", "That address is not a picture."},
      {"https://i.discogs.com/picture?length=6000000", "The picture is too large."},  // never finishes its body
      {"https://i.discogs.com/picture?size=5242881&length=none", "The picture is too large."},
      {"https://i.discogs.com/redirect/11", "Could not download the cover: "},
      {"https://i.discogs.com/to?location=http://i.discogs.com/picture", "Could not download the cover: "},
      {"https://i.discogs.com:1/picture", "Could not download the cover: "},  // no connection
  };
  auto options = standIn->options();
  options.connectTo.insert(options.connectTo.begin(), "i.discogs.com:1:127.0.0.1:1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = fetch_cover(c.url, options);
    ASSERT_FALSE(r.ok());
    // A trailing space marks a prefix: the error must start with it and carry more text after it.
    if (c.error.back() == ' ') {
      EXPECT_TRUE(starts_with(r.error(), c.error)) << r.error();
      EXPECT_GT(r.error().size(), c.error.size());
    } else {
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST_F(FetchCoverTest, ASlowServerRunsIntoTheTimeOut) {
  // A 300 ms limit against a request asking the server for a 20000 delay.
  auto r = fetch_cover("https://i.discogs.com/picture?delay=20000", standIn->options(300));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(starts_with(r.error(), "Could not download the cover: ")) << r.error();
}

TEST_F(FetchCoverTest, AnUntrustedCertificateIsRefused) {
  auto options = standIn->options();
  options.caFile.clear();  // the system's authorities do not know the stand-in
  auto r = fetch_cover("https://i.discogs.com/picture", options);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(starts_with(r.error(), "Could not download the cover: ")) << r.error();
}

TEST_F(FetchCoverTest, TheCommandReadsItsSettingsAndAnswersRawBytes) {
  // A separate process, so that the settings file is read afresh.
  auto file = standIn->dir() / "settings.json";
  std::ofstream(file) << standIn->settings(10000).dump();
  // A separate orbo-invoke process reads the settings file named by ORBO_SETTINGS_FILE; the
  // expected output has no JSON quotes, so the raw body for /ua is printed, and it carries
  // projectPage.
  auto [rc, out] = run({std::string(ORBO_BINARY_DIR) + "/orbo-invoke", "fetch_cover", R"({"url":"https://i.discogs.com/ua"})"},
                       {"ORBO_SETTINGS_FILE=" + file.string(), "XDG_DATA_HOME=" + home().string()});
  ASSERT_EQ(rc, 0) << "orbo-invoke is built beside the tests";
  EXPECT_EQ(out, "ORBO/0.3.0 +https://example.org/orbo");
}

TEST(CoverFetchStatusTest, StatusTexts) {
  // Known codes get their reason phrase; any other code, even one inside a known range, gets
  // '<unknown status code>'.
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(418), "418 I'm a teapot");
  EXPECT_EQ(status_text(299), "299 <unknown status code>");
}

// Children of this process named `comm` that have ended but were never reaped.
int zombie_children(const std::string& comm) {
  int count = 0;
  DIR* d = ::opendir("/proc");
  if (!d) return 0;
  while (dirent* e = ::readdir(d)) {
    std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
    std::string stat;
    if (!in || !std::getline(in, stat)) continue;
    // The name sits between the first '(' and the last ')', since a process name may itself
    // contain parentheses.
    auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || stat.substr(open + 1, close - open - 1) != comm) continue;
    char state = 0;
    int ppid = 0;
    // After the closing parenthesis come the state letter and then the parent pid.
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == ::getpid() && state == 'Z') ++count;
  }
  ::closedir(d);
  return count;
}

class OpenReleasesTest : public DataHomeTest {
 protected:
  // The variable is removed so later tests do not start the fake opener.
  void TearDown() override {
    ::unsetenv("ORBO_URL_OPENER");
    DataHomeTest::TearDown();
  }
};

TEST_F(OpenReleasesTest, StartsTheUrlHandlerWithTheReleasePageAndReapsIt) {
  auto seen = home() / "opened";
  auto opener = home() / "opener";
  // The script writes '<argument count>|<first argument>' to a .part file and renames it, so the
  // polled file only ever appears complete.
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" << seen.string() << ".part\" && mv \""
                        << seen.string() << ".part\" \"" << seen.string() << "\"\n";
  stdfs::permissions(opener, stdfs::perms::owner_all);
  ::setenv("ORBO_URL_OPENER", opener.c_str(), 1);

  Reply r = call("open_releases");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(r.value.is_null());
  // Polls up to 200 times 50 ms, about 10 seconds, for the opener to run; '1|' below shows the
  // page address is its only argument.
  for (int i = 0; i < 200 && !stdfs::exists(seen); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(read(seen), "1|" + BuildSettings::get().releasePageUrl);
  int zombies = 0;
  // A zombie still present after about 5 seconds means open_releases did not reap its child.
  for (int i = 0; i < 100 && (zombies = zombie_children("opener")) > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(zombies, 0);
}

TEST_F(OpenReleasesTest, AHandlerThatCannotStartIsReported) {
  ::setenv("ORBO_URL_OPENER", (home() / "no-such-opener").c_str(), 1);
  // An opener that cannot start gives the system's error text and number as the command error.
  EXPECT_EQ(call("open_releases").error, "Could not open the page: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace orbo::testing
