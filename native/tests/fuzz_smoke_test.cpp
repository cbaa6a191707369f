// Every command with mutated arguments, and mutated cue sheets: each call answers (a value or an
// error text) and nothing crashes. A fixed seed here; ORBO_FUZZ_ROUNDS and ORBO_FUZZ_SEED make long
// runs (best in the sanitizer build: cmake --preset sanitize).
#include <cstdlib>
#include <random>

#include "cd/disc_image.h"
#include "test_support.h"

namespace orbo::testing {
namespace {

unsigned env_number(const char* name, unsigned fallback) {
  const char* v = std::getenv(name);
  return v && *v ? static_cast<unsigned>(std::strtoul(v, nullptr, 10)) : fallback;
}

// A JSON value of random shape, nested up to `depth`.
json random_value(std::mt19937& rng, int depth) {
  static const std::vector<std::string> words = {"", "d1", "..", "../../etc/passwd", "collection.backup.json",
                                                 "collection-2026-01-01.json", "a.flac", "x.jpg", "img0",
                                                 "data:image/png;base64,AAAA", "\xff\xfe", std::string(300, 'a'),
                                                 "d1/../x", "/", "wav", "flac", "rip-1-1"};
  switch (rng() % (depth > 0 ? 8 : 5)) {
    case 0: return nullptr;
    case 1: return rng() % 2 == 0;
    case 2: return static_cast<std::int64_t>(rng()) - (1LL << 31);
    case 3: return static_cast<double>(rng()) / 7.0;
    case 4: return words[rng() % words.size()];
    case 5: {
      json a = json::array();
      for (unsigned i = rng() % 4; i > 0; --i) a.push_back(random_value(rng, depth - 1));
      return a;
    }
    default: {
      json o = json::object();
      for (unsigned i = rng() % 4; i > 0; --i) o[words[rng() % words.size()]] = random_value(rng, depth - 1);
      return o;
    }
  }
}

// The command's own argument names, each given a random value now and then left out.
json mutated_args(const Command& c, std::mt19937& rng) {
  json args = json::object();
  for (const auto& a : c.args)
    if (rng() % 6 != 0) args[a.name] = random_value(rng, 3);
  if (rng() % 4 == 0) args[std::to_string(rng() % 10)] = random_value(rng, 2);
  return args;
}

class FuzzSmoke : public DataHomeTest {};

TEST_F(FuzzSmoke, EveryCommandAnswersMutatedArguments) {
  write(data() / "collection.json", R"({"cds":[{"id":"d1","title":"A"}],"meta":{}})");
  write(data() / "collection.backup.json", R"({"cds":[]})");
  ::setenv("ORBO_CD_IMAGES", (home() / "none.cue").c_str(), 1);
  std::mt19937 rng(env_number("ORBO_FUZZ_SEED", 20261215));
  const unsigned rounds = env_number("ORBO_FUZZ_ROUNDS", 40);
  std::size_t calls = 0;
  for (const auto& name : command_table().names()) {
    // These reach outside the computer, start other programs or the person's secret store.
    if (name == "fetch_cover" || name == "open_releases" || name.find("token") != std::string::npos) continue;
    const Command* c = command_table().find(name);
    for (unsigned r = 0; r < rounds; ++r) {
      json args = mutated_args(*c, rng);
      SCOPED_TRACE(name + " " + args.dump(-1, ' ', false, json::error_handler_t::replace));
      Reply reply = r % 2 ? invoke(command_table(), ctx, name, args)
                          : invoke_text(command_table(), ctx, name, args.dump(-1, ' ', false, json::error_handler_t::replace));
      EXPECT_TRUE(reply.ok() || !reply.error.empty());
      ++calls;
    }
    ctx.cd_jobs.wait_idle();
  }
  EXPECT_GT(calls, 0u);
  ::unsetenv("ORBO_CD_IMAGES");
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

}  // namespace
}  // namespace orbo::testing
