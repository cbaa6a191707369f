/*
 * Checks that content_security_policy builds the policy text from BuildSettings and its three
 * extra arguments, and that a malformed address cannot widen the policy.
 */
#ifdef ORBO_WITH_SHELL
#include <gtest/gtest.h>

#include "shell/csp.h"

namespace orbo {
namespace {

TEST(ContentSecurityPolicy, NamesExactlyTheConfiguredServices) {
  BuildSettings s;
  s.accountUrl = "https://abc.supabase.co";
  s.discogsApi = "https://api.discogs.com";
  s.musicBrainz = "https://musicbrainz.org";
  s.coverArtArchive = "https://coverartarchive.org";
  s.coverArchiveHosts = {"https://archive.org", "https://*.archive.org"};
  s.releaseCheckUrl = "https://api.github.com/repos/x/y/releases/latest";
  std::string csp = content_security_policy(s, "'sha256-AAA'", "n0nce", "http://127.0.0.1:4000");
  EXPECT_EQ(csp,
            "default-src 'self'; base-uri 'self'; script-src 'self' 'sha256-AAA'; "
            "style-src 'self' 'unsafe-inline' 'nonce-n0nce'; font-src 'self'; "
            "img-src 'self' data: blob: http://127.0.0.1:4000 https:; media-src 'self' data: blob: http://127.0.0.1:4000; "
            "connect-src 'self' https://abc.supabase.co https://api.discogs.com https://musicbrainz.org "
            "https://coverartarchive.org https://archive.org https://*.archive.org https://api.github.com; "
            "form-action 'none'; frame-src 'none'; object-src 'none'");
}

TEST(ContentSecurityPolicy, AnAddressCannotAddDirectives) {
  BuildSettings s;
  // The semicolon would start a new directive if it were copied through; the expected connect-src
  // holding only 'self' shows the whole address is dropped, not trimmed.
  s.discogsApi = "https://x.org; script-src *";
  s.accountUrl = "";  // sync off: nothing added
  std::string csp = content_security_policy(s, "", "", "");
  EXPECT_EQ(csp.find("script-src *"), std::string::npos);
  EXPECT_NE(csp.find("connect-src 'self'; "), std::string::npos);
}

}  // namespace
}  // namespace orbo
#endif
