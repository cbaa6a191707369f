#pragma once
// Standard base64 (RFC 4648 alphabet with "+" and "/", "=" padding).
#include <cstddef>
#include <cstdint>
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
// scratch); false when `text` is not base64. With `fnv1a`, also the 64-bit FNV-1a hash of the
// bytes, taken in the same pass: its chain of multiplications leaves the processor time for the
// decoding beside it.
bool decode_to(std::string_view text, char* out, std::uint64_t* fnv1a = nullptr);

}  // namespace orbo::base64
