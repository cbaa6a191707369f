#pragma once
// Standard base64 (RFC 4648 alphabet with "+" and "/", "=" padding).
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orbo::base64 {

std::string encode(std::string_view bytes);

// Strict: length a multiple of 4, padding only at the end, unused bits zero, no white space.
std::optional<std::string> decode(std::string_view text);

// How many bytes `text` decodes to, judged by its length and padding alone; nullopt when those
// already show it is not base64.
std::optional<std::size_t> decoded_size(std::string_view text);

// decode() into `out`, which has room for decoded_size(text) + 3 bytes (the last three are
// scratch). The bytes come out in stretches of some kilobytes: after each, `done(n)` is told that
// the first n are final, so that other work on them can start before the end. False when `text`
// is not base64; `done` may have been told of some bytes by then.
bool decode_to(std::string_view text, char* out, const std::function<void(std::size_t)>& done = {});

}  // namespace orbo::base64
