// Every command with mutated arguments, and mutated cue sheets: each call answers (a value or an
// error text) and nothing crashes. A fixed seed here; ORBO_FUZZ_ROUNDS and ORBO_FUZZ_SEED make long
// runs (best in the sanitizer build: cmake --preset sanitize).
#include <cstdlib>
#include <map>
#include <random>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "cd/disc_image.h"
#include "net/local_files.h"
#include "cd/disc_image_writer.h"
#include "test_support.h"

namespace orbo::testing {
namespace {

unsigned env_number(const char* name, unsigned fallback) {
  const char* v = std::getenv(name);
  return v && *v ? static_cast<unsigned>(std::strtoul(v, nullptr, 10)) : fallback;
}

// Strings the calls are made of: names the commands know, paths that try to leave their folder,
// bytes that are not UTF-8, and every string an earlier answer gave (job ids, cover names, the
// disc's fingerprint), so that calls reach past the first checks.
struct Words {
  std::vector<std::string> list = {"", "d1", "d2", "..", "../../etc/passwd", "collection.backup.json",
                                   "collection-2026-01-01.json", "d1/01 a.flac", "x.jpg", "img0", "img9",
                                   "data:image/png;base64,AAAA", "data:image/jpeg;base64,/9j/4AAQ", "\xff\xfe",
                                   std::string(300, 'a'), "d1/../x", "/", "wav", "flac", "rip-1-1", "0123456789abcdef",
                                   "0000000000000001-3.jpg", "orbo-collection.json", "csv", "json"};
  const std::string& pick(std::mt19937& rng) const { return list[rng() % list.size()]; }
  void learn(const json& v, int depth = 0) {
    if (v.is_string() && list.size() < 400) list.push_back(v.get<std::string>());
    if (depth < 3 && v.is_structured())
      for (const auto& e : v) learn(e, depth + 1);
  }
};

// Values each argument is likely to take when the page calls, grown with what answers gave back
// (a job's id, a stored cover's name, the disc's fingerprint).
struct Hints {
  std::map<std::string, std::vector<std::string>> by_arg = {
      {"cdId", {"d1", "d2", "l1ks3j9abc"}},
      {"driveId", {"img0"}},
      {"format", {"wav", "flac"}},
      {"name", {"collection.backup.json", "orbo-collection.json", "orbo-collection.csv"}},
      {"backup", {"collection.backup.json"}},
      {"data", {"data:image/png;base64,iVBORw0KGgo=", "data:image/jpeg;base64,/9j/4AAQSkZJRg=="}},
  };
  void learn(const std::string& command, const json& v) {
    auto add = [&](const char* arg, const json& s) {
      if (s.is_string() && by_arg[arg].size() < 50) by_arg[arg].push_back(s.get<std::string>());
    };
    if (command == "start_cd_import") add("jobId", v);
    if (command == "save_cover") add("file", v);
    if (command == "read_cd_disc" && v.is_object()) add("fingerprint", v.value("fingerprint", json()));
    if (command == "list_backups" && v.is_array())
      for (const auto& b : v)
        if (b.is_object()) add("name", b.value("name", json()));
  }
};

// A JSON value of random shape, nested up to `depth`.
json random_value(std::mt19937& rng, const Words& words, int depth) {
  switch (rng() % (depth > 0 ? 8 : 5)) {
    case 0: return nullptr;
    case 1: return rng() % 2 == 0;
    case 2: return static_cast<std::int64_t>(rng()) - (1LL << 31);
    case 3: return static_cast<double>(rng()) / 7.0;
    case 4: return words.pick(rng);
    case 5: {
      json a = json::array();
      for (unsigned i = rng() % 4; i > 0; --i) a.push_back(random_value(rng, words, depth - 1));
      return a;
    }
    default: {
      json o = json::object();
      for (unsigned i = rng() % 4; i > 0; --i) o[words.pick(rng)] = random_value(rng, words, depth - 1);
      return o;
    }
  }
}

// An item of the collection, more or less well formed.
json random_item(std::mt19937& rng, const Words& words) {
  json item = {{"id", rng() % 5 ? json(words.pick(rng)) : random_value(rng, words, 1)}};
  if (rng() % 2) item["title"] = words.pick(rng);
  if (rng() % 3 == 0) item["photoFile"] = words.pick(rng);
  if (rng() % 3 == 0) item["audio"] = json::array({{{"file", words.pick(rng)}, {"name", words.pick(rng)}, {"size", rng() % 100}}});
  if (rng() % 4 == 0) item[words.pick(rng)] = random_value(rng, words, 2);
  return item;
}

// A value of one of the types the argument takes, most of the time; now and then any value.
json typed_value(unsigned types, std::mt19937& rng, const Words& words, const std::vector<std::string>* hints = nullptr) {
  if (rng() % 8 == 0) return random_value(rng, words, 3);
  if (hints && !hints->empty() && (types & argtype::String) && rng() % 3 != 0) return (*hints)[rng() % hints->size()];
  std::vector<unsigned> allowed;
  for (unsigned bit = 1; bit <= argtype::Null; bit <<= 1)
    if (types & bit) allowed.push_back(bit);
  switch (allowed[rng() % allowed.size()]) {
    case argtype::String: return words.pick(rng);
    case argtype::Number: {
      static const json numbers = {0, 1, 2, -1, 3000000000LL, 18446744073709551615ULL, 0.5, 1e300};
      return numbers[rng() % numbers.size()];
    }
    case argtype::Boolean: return rng() % 2 == 0;
    case argtype::Object: {
      json doc = {{"cds", json::array()}};
      for (unsigned i = rng() % 4; i > 0; --i) doc["cds"].push_back(random_item(rng, words));
      if (rng() % 2) doc["meta"] = random_value(rng, words, 2);
      return rng() % 4 ? doc : random_value(rng, words, 3);
    }
    case argtype::Array: {
      json a = json::array();
      for (unsigned i = rng() % 4; i > 0; --i) a.push_back(rng() % 2 ? json(words.pick(rng)) : random_item(rng, words));
      return a;
    }
    default: return nullptr;
  }
}

// The command's own argument names, each given a value and now and then left out; the optional
// parts of a change to the collection now and then.
json mutated_args(const Command& c, std::mt19937& rng, const Words& words, const Hints& hints) {
  json args = json::object();
  for (const auto& a : c.args) {
    auto h = hints.by_arg.find(a.name);
    if (rng() % 10 != 0)
      args[a.name] = typed_value(a.types == argtype::Any ? argtype::Object : a.types, rng, words,
                                 h == hints.by_arg.end() ? nullptr : &h->second);
  }
  if (c.name == "save_changes") {
    if (rng() % 2) {
      args["put"] = json::array();
      for (unsigned i = rng() % 3; i > 0; --i) args["put"].push_back(random_item(rng, words));
      args["removed"] = json::array();
      for (unsigned i = rng() % 3; i > 0; --i) args["removed"].push_back(rng() % 2 ? "d1" : words.pick(rng));
      args["count"] = rng() % 4;
    }
    for (const char* opt : {"base", "order", "front", "meta", "sync"})
      if (rng() % 3 == 0) args[opt] = typed_value(argtype::Any, rng, words);
  }
  if (rng() % 6 == 0) args[std::to_string(rng() % 10)] = random_value(rng, words, 2);
  return args;
}

// The dialogs answer with files and folders that are there, missing, or not on this computer.
std::string random_dialog_answer(std::mt19937& rng, const stdfs::path& home) {
  if (rng() % 5 == 0) return R"({"cancel":true})";
  json paths = json::array();
  static const char* names[] = {"music/01 a.flac", "music/02 b.mp3", "music", "music/missing.wav", "smb://host/x.flac",
                                "music/sub", "music/link.flac"};
  for (unsigned i = 1 + rng() % 3; i > 0; --i) {
    std::string n = names[rng() % std::size(names)];
    paths.push_back(n.find("://") == std::string::npos ? (home / n).string() : n);
  }
  return json{{"paths", paths}}.dump();
}

class FuzzSmoke : public DataHomeTest {
 protected:
  void TearDown() override {
    ctx.cd_jobs.wait_idle();
    ::unsetenv("ORBO_CD_IMAGES");
    DataHomeTest::TearDown();
  }
};

TEST_F(FuzzSmoke, EveryCommandAnswersMutatedArguments) {
  write(data() / "collection.json", R"({"cds":[{"id":"d1","title":"A"}],"meta":{}})");
  write(data() / "collection.backup.json", R"({"cds":[]})");
  write(home() / "music" / "01 a.flac", "fLaC....");
  write(home() / "music" / "02 b.mp3", "ID3.....");
  write(home() / "music" / "sub" / "03 c.ogg", "OggS....");
  stdfs::create_symlink("/etc/passwd", home() / "music" / "link.flac");
  // A short disc in an image drive, so that imports really run.
  ::setenv("ORBO_CD_IMAGES", cd::write_disc_image(home() / "images", "disc", std::vector<std::uint32_t>{150, 80}).c_str(), 1);
  auto dialogs = std::make_shared<ScriptedDialogs>();
  ctx.dialogs = dialogs;

  std::vector<const Command*> commands;
  for (const auto& name : command_table().names()) {
    // These reach outside the computer, start other programs or the person's secret store.
    if (name == "fetch_cover" || name == "open_releases" || name.find("token") != std::string::npos ||
        name.rfind("secret_", 0) == 0)
      continue;
    commands.push_back(command_table().find(name));
  }
  std::mt19937 rng(env_number("ORBO_FUZZ_SEED", 20261215));
  const unsigned rounds = env_number("ORBO_FUZZ_ROUNDS", 40);
  Words words;
  Hints hints;
  std::size_t answered = 0;
  for (std::size_t call = 0; call < rounds * commands.size(); ++call) {
    // In a mixed order, so that each command meets what the others left behind.
    const Command& c = *commands[rng() % commands.size()];
    json args = mutated_args(c, rng, words, hints);
    dialogs->push(random_dialog_answer(rng, home()));
    SCOPED_TRACE(c.name + " " + args.dump(-1, ' ', false, json::error_handler_t::replace));
    Reply reply = call % 2 ? invoke(command_table(), ctx, c.name, args)
                           : invoke_text(command_table(), ctx, c.name, args.dump(-1, ' ', false, json::error_handler_t::replace));
    ASSERT_TRUE(reply.ok() || !reply.error.empty());
    if (reply.ok()) {
      ++answered;
      json value = reply.kind == Reply::Kind::JsonText ? json::parse(reply.bytes, nullptr, false) : reply.value;
      words.learn(value);
      hints.learn(c.name, value);
    }
  }
  ctx.cd_jobs.wait_idle();
  // Not everything was turned away at the door.
  EXPECT_GT(answered, rounds * commands.size() / 10);
}

TEST_F(FuzzSmoke, CueSheetsWithMutatedLinesAreReadOrRefused) {
  const std::string base =
      "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    FLAGS PRE\n"
      "    INDEX 00 00:02:00\n    INDEX 01 00:04:00\n";
  write(home() / "disc.bin", std::string(2352 * 600, '\0'));
  std::mt19937 rng(env_number("ORBO_FUZZ_SEED", 20261215));
  const unsigned rounds = env_number("ORBO_FUZZ_ROUNDS", 40) * 10;
  const std::string alphabet = " \"\n:0123456789FILETRACKINDEXAUDIOBINARYPREGAP-\xff";
  for (unsigned r = 0; r < rounds; ++r) {
    std::string cue = base;
    for (unsigned k = 1 + rng() % 6; k > 0; --k) {
      const std::size_t at = rng() % (cue.size() + 1);
      switch (rng() % 3) {
        case 0: cue.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
        case 1: if (at < cue.size()) cue.erase(at, 1 + rng() % 8); break;
        default: if (at < cue.size()) cue[at] = alphabet[rng() % alphabet.size()];
      }
    }
    write(home() / "disc.cue", cue);
    SCOPED_TRACE(cue);
    auto sheet = cd::read_cue(home() / "disc.cue");
    EXPECT_TRUE(sheet.ok() || !sheet.error().empty());
  }
}

TEST_F(FuzzSmoke, LocalFileRequestsWithMutatedHeadsAreAnswered) {
  write(data() / "covers" / "a b.jpg", "0123456789");
  LocalFileServer server(ctx.file_scope);
  ASSERT_TRUE(server.start());
  const std::string base = server.base_url();
  const std::string host = base.substr(7, base.find('/', 7) - 7);
  const auto port = static_cast<std::uint16_t>(std::stoi(host.substr(host.find(':') + 1)));
  const std::string path = base.substr(base.find('/', 7)) + http::percent_encode_path((data() / "covers" / "a b.jpg").string().substr(1));
  const std::string request = "GET " + path + "?x=1 HTTP/1.1\r\nHost: " + host + "\r\nRange: bytes=2-5\r\nOrigin: null\r\n\r\n";
  const std::string alphabet = "%2F%00%ff/.. -,:=\r\n0123456789bytesHostRange\xff";
  std::mt19937 rng(env_number("ORBO_FUZZ_SEED", 20261215));
  const unsigned rounds = env_number("ORBO_FUZZ_ROUNDS", 40) * 5;
  for (unsigned r = 0; r < rounds; ++r) {
    std::string head = request;
    for (unsigned k = 1 + rng() % 4; k > 0; --k) {
      const std::size_t at = rng() % (head.size() + 1);
      switch (rng() % 3) {
        case 0: head.insert(at, 1 + rng() % 3, alphabet[rng() % alphabet.size()]); break;
        case 1: if (at < head.size()) head.erase(at, 1 + rng() % 6); break;
        default: if (at < head.size()) head[at] = alphabet[rng() % alphabet.size()];
      }
    }
    SCOPED_TRACE(head);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);  // a head cut short ends here rather than at the time limit
    std::string answer;
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    EXPECT_EQ(answer.rfind("HTTP/1.1 ", 0), 0u);
  }
}

}  // namespace
}  // namespace orbo::testing
