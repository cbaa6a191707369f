/*
 * Builds the page's Content-Security-Policy text. origin_of cuts each configured address down to
 * the part before its first /, ? or # after the scheme. plain_source drops any source that could
 * end a directive or add a keyword. content_security_policy adds the remaining origins to
 * connect-src and puts the file origin in img-src and media-src.
 */
#include "shell/csp.h"

namespace orbo {

std::string origin_of(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  auto end = url.find_first_of("/?#", scheme + 3);
  return std::string(url.substr(0, end));
}

static bool plain_source(std::string_view s) {
  // A source must not break out of its directive.
  for (char c : s)
    if (c == ';' || c == ',' || c == ' ' || c == '\'' || static_cast<unsigned char>(c) < 0x21) return false;
  // An empty source is refused too, so an unset setting adds nothing to the policy.
  return !s.empty();
}

std::string content_security_policy(const BuildSettings& s, std::string_view scriptHashes, std::string_view nonce,
                                    std::string_view fileOrigin) {
  std::string connect = "'self'";
  auto add = [&connect](std::string_view src) {
    if (plain_source(src)) connect += " " + std::string(src);
  };
  add(origin_of(s.accountUrl));
  add(origin_of(s.discogsApi));
  add(origin_of(s.musicBrainz));
  add(origin_of(s.coverArtArchive));
  for (const auto& h : s.coverArchiveHosts) add(origin_of(h));
  add(origin_of(s.releaseCheckUrl));
  std::string files = plain_source(fileOrigin) ? " " + std::string(fileOrigin) : "";
  std::string csp;
  csp += "default-src 'self'; base-uri 'self'; ";
  // The hashes are placed as given, without the plain_source check, and the directive stays at
  // 'self' when there are none.
  csp += "script-src 'self'" + (scriptHashes.empty() ? std::string() : " " + std::string(scriptHashes)) + "; ";
  // The nonce is wrapped as 'nonce-…' only when one is given; otherwise styles rely on 'self' and
  // 'unsafe-inline'.
  csp += "style-src 'self' 'unsafe-inline'" + (nonce.empty() ? std::string() : " 'nonce-" + std::string(nonce) + "'") + "; ";
  csp += "font-src 'self'; ";
  csp += "img-src 'self' data: blob:" + files + " https:; ";
  csp += "media-src 'self' data: blob:" + files + "; ";
  csp += "connect-src " + connect + "; ";
  csp += "form-action 'none'; frame-src 'none'; object-src 'none'";
  return csp;
}

}  // namespace orbo
