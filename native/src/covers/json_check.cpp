/*
 * Checks that a text is exactly one JSON value without building it. Checker moves one cursor p_
 * forward over the bytes, and each helper (scalar, string, number, key, escape, utf8) either moves
 * it past one piece or returns false, which ends the whole check. run() keeps nesting on its own
 * vector of open brackets rather than by recursion, so deep nesting grows that vector and not the
 * call stack.
 */
#include "covers/json_check.h"

#include <array>
#include <cstdint>
#include <vector>

namespace orbo {

namespace {

// Bytes that end the quick run through a string: the quote, the backslash, control characters
// and every byte of a multi-byte character.
constexpr std::array<bool, 256> make_special() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  for (int c = 0x80; c < 0x100; ++c) t[c] = true;
  t['"'] = t['\\'] = true;
  return t;
}
constexpr auto kSpecial = make_special();

class Checker {
 public:
  explicit Checker(std::string_view t) : p_(reinterpret_cast<const unsigned char*>(t.data())), end_(p_ + t.size()) {}

  bool run() {
    // Containers are kept on an explicit stack: '{' or '['.
    std::vector<char> stack;
    // Whitespace may come before the value and, as the closing loop checks, after it.
    skip_ws();
    for (;;) {
      // A value is expected here.
      if (p_ == end_) return false;
      unsigned char c = *p_;
      if (c == '{' || c == '[') {
        ++p_;
        skip_ws();
        // An empty container is a finished value at once and falls through to the closing loop;
        // any other is pushed, and an object must then begin with a key.
        if (p_ != end_ && *p_ == (c == '{' ? '}' : ']')) {
          ++p_;
        } else {
          stack.push_back(static_cast<char>(c));
          if (c == '{' && !key()) return false;
          // Back to expecting a value, with p_ at the first member's value.
          continue;
        }
      } else if (!scalar()) {
        return false;
      }
      // After a value: close containers, or go on to the next member.
      for (;;) {
        skip_ws();
        // With no container open, the finished value must be the whole text: "1 2" fails here.
        if (stack.empty()) return p_ == end_;
        if (p_ == end_) return false;
        char open = stack.back();
        if (*p_ == ',') {
          ++p_;
          skip_ws();
          // After a comma in an array the top of the loop expects a value, so in "[1,]" the ']'
          // reaches number() and fails.
          if (open == '{' && !key()) return false;
          break;
        }
        // The close must match the innermost open bracket: "[1}" fails.
        if (*p_ != (open == '{' ? '}' : ']')) return false;
        ++p_;
        stack.pop_back();
      }
    }
  }

 private:
  void skip_ws() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // A member's name and its colon; leaves p_ at the value.
  bool key() {
    if (p_ == end_ || *p_ != '"' || !string()) return false;
    skip_ws();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    skip_ws();
    return true;
  }

  bool literal(std::string_view word) {
    // The length test keeps the comparison inside the text: "tru" at the end fails.
    if (static_cast<std::size_t>(end_ - p_) < word.size()) return false;
    for (char w : word)
      if (*p_++ != static_cast<unsigned char>(w)) return false;
    return true;
  }

  bool scalar() {
    // run() makes sure p_ != end_ before calling this; any other byte goes to number(), which
    // rejects it for lacking a digit.
    switch (*p_) {
      case '"': return string();
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }

  bool digits() {
    const unsigned char* start = p_;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return p_ != start;
  }

  bool number() {
    if (p_ != end_ && *p_ == '-') ++p_;
    if (p_ == end_) return false;
    // A leading zero stands alone: in "01" the '1' is left for run(), which rejects it as neither
    // comma nor bracket.
    if (*p_ == '0') {
      ++p_;
    } else if (!digits()) {
      return false;
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      // A fraction and an exponent each need a digit: "1." and "1e+" fail.
      if (!digits()) return false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digits()) return false;
    }
    return true;
  }

  // Consumes four hex digits and returns their value, 0 to 0xFFFF, or -1 when fewer than four
  // bytes remain or one is not hex.
  int hex4() {
    if (end_ - p_ < 4) return -1;
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      unsigned char c = *p_++;
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    return v;
  }

  bool escape() {
    if (p_ == end_) return false;
    switch (*p_++) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': return true;
      case 'u': {
        int u = hex4();
        if (u < 0) return false;
        if (u >= 0xDC00 && u <= 0xDFFF) return false;  // a trailing surrogate alone
        if (u >= 0xD800 && u <= 0xDBFF) {
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
          p_ += 2;
          int low = hex4();
          return low >= 0xDC00 && low <= 0xDFFF;
        }
        return true;
      }
      default: return false;
    }
  }

  // One UTF-8 character of two to four bytes.
  bool utf8() {
    // Reached only for bytes from 0x80 up. The lead byte sets the length and narrows the second
    // byte's range: E0 and F0 against overlong forms, ED against surrogates, F4 against values
    // past U+10FFFF; C0, C1 and F5 to FF are refused.
    unsigned char c = *p_;
    int len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) len = 3, lo = 0xA0;
    else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) len = 3;
    else if (c == 0xED) len = 3, hi = 0x9F;
    else if (c == 0xF0) len = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) len = 4, hi = 0x8F;
    else return false;
    if (end_ - p_ < len) return false;
    if (p_[1] < lo || p_[1] > hi) return false;
    for (int i = 2; i < len; ++i)
      if (p_[i] < 0x80 || p_[i] > 0xBF) return false;
    p_ += len;
    return true;
  }

  bool string() {
    // Called with p_ on a quote, from scalar() or key().
    ++p_;  // the opening quote
    for (;;) {
      while (p_ != end_ && !kSpecial[*p_]) ++p_;
      if (p_ == end_) return false;
      unsigned char c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        ++p_;
        if (!escape()) return false;
      } else if (c < 0x20 || !utf8()) {
        return false;
      }
    }
  }

  const unsigned char* p_;
  const unsigned char* end_;
};

}  // namespace

bool is_valid_json(std::string_view text) { return Checker(text).run(); }

}  // namespace orbo
