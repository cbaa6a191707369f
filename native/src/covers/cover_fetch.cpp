/*
 * Downloads a cover picture over HTTPS with libcurl, but only after the address has been cleaned,
 * parsed and matched against an exact list of allowed hosts. fetch_cover prepares the text the way
 * a browser would, rewrites special-scheme authorities, and parses the result once with CURLU.
 * That same parsed handle is then given to the transfer. Two callbacks share one Exchange:
 * on_header gathers each response's status and headers, and check_head judges the final response
 * once, either at the end of its head, before the first body bytes, or after the transfer if
 * neither callback ran it. A callback that refuses stops the transfer, and its own message
 * outranks libcurl's error.
 */
#include "covers/cover_fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <utility>

#include "core/build_settings.h"
#include "covers/cover_store.h"

namespace orbo {

namespace {

std::string lower(std::string s) {
  // The cast to unsigned char keeps std::tolower defined for bytes above 0x7F, which a signed char
  // would pass as negative.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower((unsigned char)x) == std::tolower((unsigned char)y); });
}

std::string_view trim_ows(std::string_view s) {
  // Header lines reach on_header with their CRLF still attached, so CR and LF are trimmed along
  // with spaces and tabs.
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

struct CurluDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Url = std::unique_ptr<CURLU, CurluDeleter>;

void init_curl_once() {
  static std::once_flag once;
  // Concurrent first callers wait inside call_once, so curl_global_init runs exactly once per
  // process.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The steps of the URL standard that come before parsing proper: leading and trailing C0
// controls and spaces go, and so do tabs and line breaks anywhere.
std::string prepare(std::string_view in) {
  while (!in.empty() && static_cast<unsigned char>(in.front()) <= 0x20) in.remove_prefix(1);
  while (!in.empty() && static_cast<unsigned char>(in.back()) <= 0x20) in.remove_suffix(1);
  std::string out;
  for (char c : in)
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  return out;
}

// The scheme, lower-cased, or empty when the text does not start with one.
std::string scheme_of(const std::string& s) {
  auto colon = s.find(':');
  // The scheme must begin with a letter, so "1x:" or ":x" gives an empty scheme.
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(s[0]))) return {};
  for (std::size_t i = 1; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return lower(s.substr(0, colon));
}

// Special schemes take "\" for "/" before the query, and any number of slashes after the colon.
std::string with_authority(const std::string& scheme, const std::string& s) {
  std::string rest = s.substr(scheme.size() + 1);
  std::size_t end = rest.find_first_of("?#");
  for (std::size_t i = 0; i < std::min(end, rest.size()); ++i)
    if (rest[i] == '\\') rest[i] = '/';
  std::size_t start = rest.find_first_not_of('/');
  // When only slashes follow the colon, the authority comes out empty, and either parsing or the
  // host check then turns the address down.
  return scheme + "://" + (start == std::string::npos ? std::string() : rest.substr(start));
}

Url parse(const std::string& text, unsigned flags) {
  Url u(curl_url());
  // A failed allocation and a rejected address both come back as nullptr, and the caller treats
  // both as not a web address.
  if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), flags) != CURLUE_OK) return nullptr;
  return u;
}

std::string host_of(CURLU* u) {
  char* host = nullptr;
  // libcurl allocates the host string, so it is lower-cased into a copy and then released with
  // curl_free.
  if (curl_url_get(u, CURLUPART_HOST, &host, 0) != CURLUE_OK || !host) return {};
  std::string out = lower(host);
  curl_free(host);
  return out;
}

// Connects the two callbacks through HEADERDATA and WRITEDATA; it lives on fetch_cover's stack for
// the whole transfer.
struct Exchange {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // of the current response
  // Set as soon as check_head runs, so the head is judged at most once whichever path reaches it
  // first.
  bool checked = false;
  // When this is set, a callback returned 0 and aborted the transfer, so libcurl's own error code
  // says nothing useful.
  std::string failure;  // our own answer, when we stopped the transfer
  std::string body;

  const std::string* header(std::string_view name) const {
    for (const auto& [n, v] : headers)
      if (iequals(n, name)) return &v;
    return nullptr;
  }

  // Status, type and stated length of the final response, before its body is read.
  bool check_head() {
    checked = true;
    // A 404, for example, gives "Could not download the cover (404 Not Found).".
    if (status < 200 || status > 299) {
      failure = "Could not download the cover (" + status_text(status) + ").";
      return false;
    }
    const std::string* type = header("content-type");
    // With no Content-Type, or one holding control or non-ASCII bytes, the answer fails, and so
    // does one that does not start with the lower-case "image/".
    bool visible = type && std::all_of(type->begin(), type->end(), [](char c) {
                     auto u = static_cast<unsigned char>(c);
                     return u == '\t' || (u >= 0x20 && u < 0x7F);
                   });
    if (!visible || type->rfind("image/", 0) != 0) {
      failure = texts::kAddressNotAPicture;
      return false;
    }
    const std::string* length = header("content-length");
    // The stated length is used only when it is all digits and no Transfer-Encoding is present,
    // because only then does it give the body size.
    if (length && !header("transfer-encoding") && !length->empty() &&
        std::all_of(length->begin(), length->end(), [](char c) { return c >= '0' && c <= '9'; })) {
      // At most 15 digits fit easily in unsigned long long, so stoull cannot throw here; "5242881"
      // is over the 5'242'880 limit and fails.
      if (length->size() > 15 || std::stoull(*length) > kMaxPictureBytes) {
        failure = texts::kPictureTooLarge;
        return false;
      }
      body.reserve(std::stoull(*length));
    }
    return true;
  }
};

// These are the codes libcurl follows when FOLLOWLOCATION is set and a Location header is present.
bool is_followed(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  std::size_t n = size * count;
  std::string_view line(data, n);
  // Each status line starts a new response, so the headers of interim and redirect responses are
  // dropped. "HTTP/2 200" gives 200, while a code with fewer than three digits leaves 0, which
  // check_head rejects.
  if (line.rfind("HTTP/", 0) == 0) {
    x->headers.clear();
    x->status = 0;
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      long code = 0;
      std::size_t i = sp + 1, digits = 0;
      for (; i < line.size() && digits < 3 && line[i] >= '0' && line[i] <= '9'; ++i, ++digits) code = code * 10 + (line[i] - '0');
      if (digits == 3) x->status = code;
    }
    return n;
  }
  std::string_view t = trim_ows(line);
  if (t.empty()) {
    // End of one response's head. Interim answers and redirects that will be followed are not
    // the picture's answer.
    if (x->status >= 100 && x->status < 200) return n;
    // A redirect without a Location is not followed, so it is the final answer and gets checked,
    // failing as a non-2xx status.
    if (is_followed(x->status) && x->header("location")) return n;
    // Returning fewer bytes than were given makes libcurl abort the transfer.
    return x->check_head() ? n : 0;
  }
  auto colon = t.find(':');
  if (colon != std::string_view::npos)
    x->headers.emplace_back(std::string(t.substr(0, colon)), std::string(trim_ows(t.substr(colon + 1))));
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* x = static_cast<Exchange*>(user);
  std::size_t n = size * count;
  // This covers body bytes that arrive without the head check having run first.
  if (!x->checked && !x->check_head()) return 0;
  // The limit counts the bytes actually received, so a missing or false Content-Length cannot get
  // past it.
  if (x->body.size() + n > kMaxPictureBytes) {
    x->failure = texts::kPictureTooLarge;
    return 0;
  }
  x->body.append(data, n);
  return n;
}

}  // namespace

CoverFetchOptions CoverFetchOptions::from(const BuildSettings& s) {
  CoverFetchOptions o;
  o.hosts = s.coverHosts;
  o.userAgent = std::string(kProductName) + "/" + kVersion + " +" + s.projectPage;
  o.timeoutMs = s.coverTimeoutMs;
  o.caFile = s.coverCaFile;
  o.connectTo = s.coverConnectTo;
  return o;
}

std::string status_text(long code) {
  static const std::pair<long, const char*> kPhrases[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"},
      {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
      {208, "Already Reported"}, {226, "IM Used"}, {300, "Multiple Choices"}, {301, "Moved Permanently"},
      {302, "Found"}, {303, "See Other"}, {304, "Not Modified"}, {305, "Use Proxy"},
      {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"},
      {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
      {406, "Not Acceptable"}, {407, "Proxy Authentication Required"}, {408, "Request Timeout"},
      {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
      {413, "Payload Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"}, {417, "Expectation Failed"}, {418, "I'm a teapot"},
      {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"},
      {425, "Too Early"}, {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
      {510, "Not Extended"}, {511, "Network Authentication Required"},
  };
  for (const auto& [c, phrase] : kPhrases)
    if (c == code) return std::to_string(code) + " " + phrase;
  // For example, 599 gives "599 <unknown status code>".
  return std::to_string(code) + " <unknown status code>";
}

Result<std::string> fetch_cover(std::string_view url, const CoverFetchOptions& options) {
  init_curl_once();
  std::string text = prepare(url);
  std::string scheme = scheme_of(text);
  if (scheme.empty()) return err(texts::kNotAWebAddress);
  // These are the special schemes of the URL standard, the ones with_authority rewrites.
  bool special = scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
  if (!special) return err(texts::kOnlyDiscogs);  // any other scheme makes a valid address

  Url u = parse(with_authority(scheme, text), CURLU_NON_SUPPORT_SCHEME);
  if (!u) return err(texts::kNotAWebAddress);
  std::string host = host_of(u.get());
  if (host.empty()) return err(texts::kNotAWebAddress);
  if (scheme != "https" || std::find(options.hosts.begin(), options.hosts.end(), host) == options.hosts.end())
    return err(texts::kOnlyDiscogs);

  // The list outlives the handle that points to it.
  curl_slist* list = nullptr;
  for (const auto& entry : options.connectTo)
    if (curl_slist* next = curl_slist_append(list, entry.c_str())) list = next;
  // Declared before the handle, so it is destroyed after it; an entry whose append failed is
  // simply left out.
  std::unique_ptr<curl_slist, SlistDeleter> connectTo(list);
  std::unique_ptr<CURL, CurlDeleter> h(curl_easy_init());
  if (!h) return err(std::string(texts::kCouldNotDownload) + curl_easy_strerror(CURLE_FAILED_INIT));

  Exchange x;
  char errors[CURL_ERROR_SIZE] = {0};
  CURL* c = h.get();
  // The parsed address itself is handed over, so what was checked is what is fetched.
  curl_easy_setopt(c, CURLOPT_CURLU, u.get());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  // Restricting both the first request and every redirect to https keeps a redirect from switching
  // to another protocol.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, options.maxRedirects);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, options.timeoutMs);
  curl_easy_setopt(c, CURLOPT_USERAGENT, options.userAgent.c_str());
  // libcurl then does not use signals for its timeouts, which it needs when other threads are
  // running.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Headers from a proxy's CONNECT reply are kept from on_header, so they cannot reset the status
  // it tracks.
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
  if (!options.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.caFile.c_str());
  if (connectTo) curl_easy_setopt(c, CURLOPT_CONNECT_TO, connectTo.get());

  CURLcode rc = curl_easy_perform(c);
  // The callback's own reason comes first, since in that case rc only reports that the write was
  // aborted.
  if (!x.failure.empty()) return err(x.failure);
  if (rc != CURLE_OK) return err(std::string(texts::kCouldNotDownload) + (errors[0] ? errors : curl_easy_strerror(rc)));
  // Reached when no blank header line and no body bytes triggered the check; the status then comes
  // from libcurl, and the headers are whatever was gathered.
  if (!x.checked) {
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &x.status);
    if (!x.check_head()) return err(x.failure);
  }
  return std::move(x.body);
}

}  // namespace orbo
