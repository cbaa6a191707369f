#include "covers/base64.h"

#include <array>
#include <cstdint>

#include "covers/fnv.h"

namespace orbo::base64 {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = 0xFF;
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  return t;
}
constexpr auto kTable = make_table();
}  // namespace

std::string encode(std::string_view in) {
  std::string out;
  out.resize((in.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  std::size_t n = in.size(), i = 0, o = 0;
  for (; i + 3 <= n; i += 3) {
    std::uint32_t v = (std::uint32_t(p[i]) << 16) | (std::uint32_t(p[i + 1]) << 8) | p[i + 2];
    out[o++] = kAlphabet[v >> 18];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = kAlphabet[(v >> 6) & 63];
    out[o++] = kAlphabet[v & 63];
  }
  if (n - i == 1) {
    std::uint32_t v = std::uint32_t(p[i]) << 16;
    out[o++] = kAlphabet[v >> 18];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = '=';
    out[o++] = '=';
  } else if (n - i == 2) {
    std::uint32_t v = (std::uint32_t(p[i]) << 16) | (std::uint32_t(p[i + 1]) << 8);
    out[o++] = kAlphabet[v >> 18];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = kAlphabet[(v >> 6) & 63];
    out[o++] = '=';
  }
  return out;
}

namespace {
// Each decoded byte also goes to `sink`, so that work on the bytes can share the pass.
template <typename Sink>
std::optional<std::string> decode_into(std::string_view in, Sink&& sink) {
  if (in.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  if (!in.empty() && in.back() == '=') pad = (in.size() >= 2 && in[in.size() - 2] == '=') ? 2 : 1;
  std::string out;
  out.resize(in.size() / 4 * 3 - pad);
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  std::size_t full = pad ? in.size() - 4 : in.size();
  std::size_t o = 0;
  for (std::size_t i = 0; i < full; i += 4) {
    std::uint32_t a = kTable[p[i]], b = kTable[p[i + 1]], c = kTable[p[i + 2]], d = kTable[p[i + 3]];
    if ((a | b | c | d) & 0x80) return std::nullopt;
    std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
    unsigned char b0 = static_cast<unsigned char>(v >> 16), b1 = static_cast<unsigned char>((v >> 8) & 0xFF),
                  b2 = static_cast<unsigned char>(v & 0xFF);
    out[o++] = static_cast<char>(b0);
    out[o++] = static_cast<char>(b1);
    out[o++] = static_cast<char>(b2);
    sink(b0);
    sink(b1);
    sink(b2);
  }
  if (pad) {
    std::size_t i = full;
    std::uint32_t a = kTable[p[i]], b = kTable[p[i + 1]];
    if ((a | b) & 0x80) return std::nullopt;
    if (pad == 2) {
      if (b & 0x0F) return std::nullopt;  // bits that belong to no byte must be zero
      out[o++] = static_cast<char>((a << 2) | (b >> 4));
      sink(static_cast<unsigned char>(out[o - 1]));
    } else {
      std::uint32_t c = kTable[p[i + 2]];
      if ((c & 0x80) || (c & 0x03)) return std::nullopt;
      out[o++] = static_cast<char>((a << 2) | (b >> 4));
      out[o++] = static_cast<char>(((b & 0x0F) << 4) | (c >> 2));
      sink(static_cast<unsigned char>(out[o - 2]));
      sink(static_cast<unsigned char>(out[o - 1]));
    }
  }
  return out;
}
}  // namespace

std::optional<std::string> decode(std::string_view in) {
  return decode_into(in, [](unsigned char) {});
}

std::optional<std::string> decode_fnv1a(std::string_view in, std::uint64_t& hash) {
  std::uint64_t h = fnv::kOffsetBasis;
  auto out = decode_into(in, [&h](unsigned char b) { h = fnv::step(h, b); });
  hash = h;
  return out;
}

}  // namespace orbo::base64
