/*
 * Drives secret_get and secret_set through call() against a backend installed with
 * set_secret_backend: a pair of callbacks, one reading a name to an optional value, one writing it
 * or, given no value, erasing it. With no backend installed, both commands answer
 * secret_store_unavailable.
 */
#include <map>

#include "commands/secret_commands.h"
#include "test_support.h"

namespace orbo::testing {

class SecretTest : public DataHomeTest {
 protected:
  void TearDown() override {
    // Reset before the base teardown, because the callbacks of the second test capture its local
    // map by reference, and that map is gone once the test body ends.
    set_secret_backend({});
    DataHomeTest::TearDown();
  }
};

TEST_F(SecretTest, WithoutAStoreBothCommandsSaySo) {
  set_secret_backend({});
  EXPECT_EQ(call("secret_get", {{"name", "zem.session"}}).error, "secret_store_unavailable");
  EXPECT_EQ(call("secret_set", {{"name", "zem.session"}, {"value", "s"}}).error, "secret_store_unavailable");
}

TEST_F(SecretTest, KeepsReadsAndRemovesASecret) {
  std::map<std::string, std::string> kept;
  set_secret_backend({[&](const std::string& name) -> Result<std::optional<std::string>> {
                        auto it = kept.find(name);
                        return it == kept.end() ? std::optional<std::string>() : std::optional<std::string>(it->second);
                      },
                      [&](const std::string& name, const std::optional<std::string>& value) -> Status {
                        if (value) kept[name] = *value;
                        else kept.erase(name);
                        return {};
                      }});
  EXPECT_TRUE(call("secret_get", {{"name", "zem.session"}}).value.is_null());
  ASSERT_TRUE(call("secret_set", {{"name", "zem.session"}, {"value", "{\"a\":1}"}}).ok());
  EXPECT_EQ(call("secret_get", {{"name", "zem.session"}}).value, "{\"a\":1}");
  // A null value reaches the writer as an empty optional, which erases the entry, so the map ends
  // empty.
  ASSERT_TRUE(call("secret_set", {{"name", "zem.session"}, {"value", nullptr}}).ok());
  EXPECT_TRUE(kept.empty());
  // names are the page's own keys, nothing else
  EXPECT_FALSE(call("secret_get", {{"name", "../other app"}}).ok());
  EXPECT_FALSE(call("secret_get", {{"name", ""}}).ok());
}

}  // namespace orbo::testing
