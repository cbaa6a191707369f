// orbo-invoke with arguments too large for a command line, and documents nested without end.
#include <sys/wait.h>

#include <cstdlib>

#include "test_support.h"

namespace orbo::testing {
namespace {

class InvokeTool : public DataHomeTest {
 protected:
  // Runs orbo-invoke through the shell; answers its exit status (-1 when it died of a signal).
  int run(const std::string& args) {
    const std::string command = std::string(ORBO_BINARY_DIR) + "/orbo-invoke " + args + " >" + (home() / "out").string() +
                                " 2>" + (home() / "err").string();
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string errors() { return read(home() / "err"); }
};

std::string big_collection() {
  std::string cds;
  for (int i = 0; i < 3000; ++i) cds += std::string(i ? "," : "") + R"({"id":"d)" + std::to_string(i) + R"(","title":"Goldberg Variations, BWV 988"})";
  return R"({"data":{"cds":[)" + cds + R"(],"meta":{}}})";
}

TEST_F(InvokeTool, TakesTheArgumentsFromStandardInputOrAFile) {
  const std::string args = big_collection();
  ASSERT_GT(args.size(), 128u * 1024);  // more than Linux lets one argument carry
  write(home() / "args.json", args);
  ASSERT_EQ(run("save_data - <" + (home() / "args.json").string()), 0) << errors();
  EXPECT_EQ(read(data() / "collection.json"), args.substr(8, args.size() - 9));

  write(data() / "collection.json", R"({"cds":[]})");
  ASSERT_EQ(run("save_data @" + (home() / "args.json").string()), 0) << errors();
  EXPECT_EQ(read(data() / "collection.json"), args.substr(8, args.size() - 9));

  EXPECT_EQ(run("save_data @" + (home() / "missing.json").string()), 2);
  EXPECT_EQ(run("list_backups '{}'"), 0);
}

TEST_F(InvokeTool, ADeepDocumentIsRefusedNotACrash) {
  write(data() / "collection.json", R"({"cds":[]})");
  const int levels = 60000;
  write(home() / "deep.json", R"({"data":{"cds":[],"x":)" + std::string(levels, '[') + std::string(levels, ']') + "}}");
  EXPECT_EQ(run("save_data @" + (home() / "deep.json").string()), 1);
  EXPECT_EQ(errors(), "Could not save the collection.\n");
  EXPECT_EQ(read(data() / "collection.json"), R"({"cds":[]})");
}

TEST_F(InvokeTool, ADeepBackupIsNotRecovered) {
  write(data() / "collection.json", R"({"cds":[]})");
  const int levels = 100000;
  write(data() / "collection.backup.json", R"({"cds":[],"x":)" + std::string(levels, '[') + std::string(levels, ']') + "}");
  EXPECT_EQ(call("recover_collection", {{"backup", "collection.backup.json"}}).error, "The backup could not be read.");
  EXPECT_EQ(call("read_backup", {{"name", "collection.backup.json"}}).error, "The backup could not be read.");
  EXPECT_EQ(read(data() / "collection.json"), R"({"cds":[]})");
  // A tree handed in directly is held to the same limit.
  json deep = json::array();
  json* at = &deep;
  for (int i = 0; i < 5000; ++i) at = &(at->emplace_back(json::array()));
  // Moved, not copied: copying a tree this deep recurses once per level.
  json args = {{"data", {{"cds", json::array()}}}};
  args["data"]["x"] = std::move(deep);
  EXPECT_EQ(call("save_data", args).error, "Could not save the collection.");
  EXPECT_EQ(read(data() / "collection.json"), R"({"cds":[]})");
}

}  // namespace
}  // namespace orbo::testing
