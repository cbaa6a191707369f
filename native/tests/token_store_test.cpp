// The Discogs token of this computer: kept outside the collection, in a file only its owner reads
// when no secret store is asked.
#include <sys/stat.h>

#include <cstdlib>

#include "store/token_store.h"
#include "test_support.h"

namespace orbo::testing {
namespace {

class TokenTest : public DataHomeTest {
 protected:
  void SetUp() override {
    DataHomeTest::SetUp();
    ::setenv("ORBO_NO_SECRET_SERVICE", "1", 1);
  }
  void TearDown() override {
    ::unsetenv("ORBO_NO_SECRET_SERVICE");
    DataHomeTest::TearDown();
  }
};

TEST_F(TokenTest, StoredReadBackAndForgotten) {
  Reply none = call("discogs_token");
  ASSERT_TRUE(none.ok()) << none.error;
  EXPECT_EQ(none.value, "");

  ASSERT_TRUE(call("set_discogs_token", {{"token", "AbC_123-xyz"}}).ok());
  Reply back = call("discogs_token");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value, "AbC_123-xyz");
  struct stat st {};
  ASSERT_EQ(::stat((data() / kTokenFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing of it in the collection.
  EXPECT_FALSE(stdfs::exists(data() / "collection.json") && read(data() / "collection.json").find("AbC_123") != std::string::npos);

  ASSERT_TRUE(call("set_discogs_token", {{"token", ""}}).ok());
  EXPECT_FALSE(stdfs::exists(data() / kTokenFile));
  EXPECT_EQ(call("discogs_token").value, "");
}

TEST_F(TokenTest, TextThatCannotBeATokenIsRefused) {
  for (const char* bad : {"two words", "line\nbreak", "quote\"", "ü"}) {
    Reply r = call("set_discogs_token", {{"token", bad}});
    EXPECT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error, "Could not store the Discogs token: it is not a token.");
  }
  EXPECT_FALSE(call("set_discogs_token", {{"token", 5}}).ok());
  // A damaged file reads as no token.
  write(data() / kTokenFile, "not a token at all\n");
  EXPECT_EQ(call("discogs_token").value, "");
}

}  // namespace
}  // namespace orbo::testing
