#ifdef ORBO_WITH_SHELL
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "shell/bulk_store.h"

namespace orbo {
namespace {

GBytes* text_bytes(const std::string& s) { return g_bytes_new(s.data(), s.size()); }

std::string text_of(GBytes* b) {
  gsize n = 0;
  const auto* d = static_cast<const char*>(g_bytes_get_data(b, &n));
  return std::string(d ? d : "", n);
}

TEST(BulkStore, AnAnswerIsServedOnceUnderAFreshUnguessableToken) {
  BulkStore store;
  GBytes* body = text_bytes("{\"cds\":[]}");
  std::set<std::string> tokens;
  for (int i = 0; i < 64; i++) {
    auto t = store.keep_answer(body, "application/json");
    EXPECT_EQ(t.size(), 32u);  // 128 random bits, hex
    ASSERT_TRUE(bulk_path("/bulk/" + t + "/0"));
    tokens.insert(t);
  }
  EXPECT_EQ(tokens.size(), 64u);
  const std::string first = *tokens.begin();
  EXPECT_FALSE(store.take_part(first, 1));  // there is one part
  auto part = store.take_part(first, 0);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->mime, "application/json");
  EXPECT_TRUE(g_bytes_equal(part->bytes, body));
  g_bytes_unref(part->bytes);
  EXPECT_FALSE(store.take_part(first, 0));
  EXPECT_FALSE(store.take(first));
  EXPECT_FALSE(store.take_part(std::string(32, '0'), 0));
  EXPECT_EQ(store.drop_expired(), 63u);
  g_bytes_unref(body);
}

TEST(BulkStore, TextIsCutBetweenWholeCharactersAndEachPartServedOnce) {
  // Three- and four-byte characters throughout, so that most even cuts fall inside one.
  std::string text;
  for (int i = 0; i < 997; i++) text += i % 3 ? "交響曲" : "🎻x";
  for (unsigned parts : {1u, 2u, 3u, 4u}) {
    BulkStore store;
    GBytes* body = text_bytes(text);
    auto t = store.keep_answer(body, "application/json", parts, true);
    g_bytes_unref(body);
    std::string joined;
    for (unsigned i = parts; i-- > 0;) {  // in any order
      auto part = store.take_part(t, i);
      ASSERT_TRUE(part) << parts << " " << i;
      std::string piece = text_of(part->bytes);
      g_bytes_unref(part->bytes);
      ASSERT_FALSE(piece.empty());
      EXPECT_NE(static_cast<unsigned char>(piece[0]) & 0xC0, 0x80u) << "part " << i << " begins inside a character";
      joined = piece + joined;
      EXPECT_FALSE(store.take_part(t, i));
    }
    EXPECT_EQ(joined, text);
    EXPECT_EQ(store.drop_expired(), 0u);  // gone once every part was served
  }
  EXPECT_EQ(bulk_parts(kBulkThreshold + 1), 1u);
  EXPECT_EQ(bulk_parts(80u << 20), kBulkMaxParts);
}

TEST(BulkStore, UploadsNameTheirCommandAndNothingOutlivesItsTime) {
  BulkStore store(std::chrono::milliseconds(30));
  auto up = store.expect_upload("save_data");
  EXPECT_FALSE(store.take_part(up, 0));  // not an answer
  auto e = store.take(up);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, BulkStore::Entry::Kind::Upload);
  EXPECT_EQ(e->command, "save_data");
  EXPECT_EQ(e->bytes, nullptr);

  GBytes* body = text_bytes("[1]");
  auto late = store.keep_answer(body, "application/json");
  auto lateUpload = store.expect_upload("save_data");
  g_bytes_unref(body);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_FALSE(store.take_part(late, 0));
  EXPECT_FALSE(store.take(lateUpload));
  EXPECT_EQ(store.drop_expired(), 0u);
}

TEST(BulkStore, OnlyWellFormedBulkPathsNameAToken) {
  const std::string t(32, 'a');
  const std::string uploadPath = "/bulk/" + t, partPath = "/bulk/" + t + "/3";
  auto upload = bulk_path(uploadPath);
  ASSERT_TRUE(upload);
  EXPECT_EQ(upload->token, t);
  EXPECT_FALSE(upload->part);
  auto part = bulk_path(partPath);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->part.value_or(99), 3u);
  for (const std::string& bad : std::vector<std::string>{"/bulk/", "/bulk/" + t + "0", "/bulk/" + t.substr(1), "/bulk/" + std::string(32, 'A'),
                                                         "/bulk/../" + t.substr(3), "/index.html", "/bulkx/" + t, "/bulk/" + t + "/",
                                                         "/bulk/" + t + "/12", "/bulk/" + t + "/x", "/bulk/" + t + "/0/"})
    EXPECT_FALSE(bulk_path(bad)) << bad;
}

}  // namespace
}  // namespace orbo
#endif
