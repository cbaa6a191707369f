#pragma once
// Standard base64 (RFC 4648 alphabet with "+" and "/", "=" padding).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbo::base64 {

std::string encode(std::string_view bytes);

// Strict: length a multiple of 4, padding only at the end, unused bits zero, no white space.
std::optional<std::string> decode(std::string_view text);

// decode(), also giving the 64-bit FNV-1a hash of the decoded bytes, computed in the same pass.
std::optional<std::string> decode_fnv1a(std::string_view text, std::uint64_t& hash);

}  // namespace orbo::base64
