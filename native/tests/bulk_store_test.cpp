/*
 * Built only with ORBO_WITH_SHELL. Checks BulkStore, which hands out single-use tokens for answers
 * held as GBytes and for uploads expected by a named command, and bulk_token, which picks a token
 * out of a /bulk/ path. Tokens are 32 lowercase hex characters, and entries stop being takeable
 * after the store's lifetime.
 */
#ifdef ORBO_WITH_SHELL
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "shell/bulk_store.h"

namespace orbo {
namespace {

// g_bytes_new copies the text without its terminating NUL.
GBytes* text_bytes(const char* s) { return g_bytes_new(s, std::strlen(s)); }

TEST(BulkStore, AnAnswerIsTakenOnceUnderAFreshUnguessableToken) {
  BulkStore store;
  GBytes* body = text_bytes("{\"cds\":[]}");
  std::set<std::string> tokens;
  for (int i = 0; i < 64; i++) {
    auto t = store.keep_answer(body, "application/json");
    EXPECT_EQ(t.size(), 32u);  // 128 random bits, hex
    ASSERT_TRUE(bulk_token("/bulk/" + t));
    tokens.insert(t);
  }
  // 64 calls gave 64 distinct tokens.
  EXPECT_EQ(tokens.size(), 64u);
  const std::string first = *tokens.begin();
  auto e = store.take(first);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, BulkStore::Entry::Kind::Answer);
  EXPECT_EQ(e->mime, "application/json");
  EXPECT_TRUE(g_bytes_equal(e->bytes, body));
  g_bytes_unref(e->bytes);
  // A token works once: after a take it is gone.
  EXPECT_FALSE(store.take(first));
  EXPECT_FALSE(store.take(std::string(32, '0')));
  // 63 are left: the 64 kept less the one taken.
  EXPECT_EQ(store.drop_expired(), 63u);
  g_bytes_unref(body);
}

TEST(BulkStore, UploadsNameTheirCommandAndNothingOutlivesItsTime) {
  BulkStore store(std::chrono::milliseconds(30));
  auto up = store.expect_upload("save_data");
  auto e = store.take(up);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, BulkStore::Entry::Kind::Upload);
  EXPECT_EQ(e->command, "save_data");
  // An upload slot carries the command name but no bytes.
  EXPECT_EQ(e->bytes, nullptr);

  GBytes* body = text_bytes("[1]");
  auto late = store.keep_answer(body, "application/json");
  auto lateUpload = store.expect_upload("save_data");
  g_bytes_unref(body);
  // Twice the 30 ms lifetime, so both entries are past their time.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_FALSE(store.take(late));
  EXPECT_FALSE(store.take(lateUpload));
  EXPECT_EQ(store.drop_expired(), 0u);
}

TEST(BulkStore, OnlyWellFormedBulkPathsNameAToken) {
  const std::string t(32, 'a');
  EXPECT_EQ(bulk_token("/bulk/" + t).value_or(""), t);
  // Refused: no token, one character too many or too few, uppercase hex, a path step, another
  // path, and a near-miss prefix.
  for (const std::string& bad : std::vector<std::string>{"/bulk/", "/bulk/" + t + "0", "/bulk/" + t.substr(1), "/bulk/" + std::string(32, 'A'),
                          "/bulk/../" + t.substr(3), "/index.html", "/bulkx/" + t})
    EXPECT_FALSE(bulk_token(bad)) << bad;
}

}  // namespace
}  // namespace orbo
#endif
