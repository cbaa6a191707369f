#include "core/canonical_json.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>

#include "core/utf8.h"

namespace orbo {

static const JsonOutline::Member* find_in(const std::vector<JsonOutline::Member>& members, std::string_view key) {
  const JsonOutline::Member* found = nullptr;
  for (const auto& m : members)
    if (m.key == key) found = &m;  // the last one wins, as for duplicate keys
  return found;
}

const JsonOutline::Member* JsonOutline::find(std::string_view key) const { return find_in(members, key); }
const JsonOutline::Member* JsonOutline::Member::find(std::string_view key) const { return find_in(members, key); }

namespace {

constexpr int kMaxDepth = kMaxJsonDepth;

// Bytes that may stand in a string as they are: printable ASCII other than '"' and '\\'.
constexpr auto kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

inline std::uint64_t load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// The high bit of every byte of `v` that is not plain (see kPlain). Only the lowest set bit is
// exact (a borrow can mark bytes above a marked one), which is all the scan needs.
inline std::uint64_t not_plain(std::uint64_t v) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL, high = 0x8080808080808080ULL;
  const std::uint64_t quote = v ^ (ones * '"'), backslash = v ^ (ones * '\\');
  const std::uint64_t control = (v - ones * 0x20) & ~v;
  const std::uint64_t quotes = (quote - ones) & ~quote, backslashes = (backslash - ones) & ~backslash;
  return (control | quotes | backslashes | v) & high;
}

// The first 8 bytes of a key, most significant first, for quick ordering.
inline std::uint64_t key_prefix(std::string_view k) {
  std::uint64_t v = 0;
  std::memcpy(&v, k.data(), k.size() < 8 ? k.size() : 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// Writing into `out` (canonical form) when Write, else only checking. In both modes the output
// never runs ahead of the input: every byte written stands for at least one byte read.
template <bool Write>
class Canonicalizer {
 public:
  Canonicalizer(std::string_view in, std::string* out) : in_(in.data()), size_(in.size()), out_(out) {
    if constexpr (Write) {
      out_->resize(size_ + 16);  // room for the eight-byte copies of the string scan
      base_ = out_->data();
      w_ = base_;
    }
  }

  Status run(JsonOutline* outline) {
    outline_ = outline != nullptr;
    skip_ws();
    JsonOutline::Type type;
    if (outline) *outline = JsonOutline{};
    std::vector<JsonOutline::Member>* members = outline ? &outline->members : nullptr;
    if (!value(0, type, members)) return err(error_);
    skip_ws();
    if (pos_ != size_) return err("unexpected text after the value");
    if (outline) outline->type = type;
    if constexpr (Write) out_->resize(static_cast<std::size_t>(w_ - base_));
    return {};
  }

 private:
  bool fail(const char* what) {
    if (error_.empty()) error_ = std::string(what) + " at byte " + std::to_string(pos_);
    return false;
  }
  void skip_ws() {
    while (pos_ < size_) {
      char c = in_[pos_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
      ++pos_;
    }
  }
  void put(char c) {
    if constexpr (Write) *w_++ = c;
  }
  void put(const char* s, std::size_t n) {
    if constexpr (Write) {
      std::memcpy(w_, s, n);
      w_ += n;
    }
  }
  std::size_t mark() const {
    if constexpr (Write) return static_cast<std::size_t>(w_ - base_);
    return pos_;
  }

  // Outline members are recorded for the outer object (level 0) and its object members (level 1).
  bool value(int depth, JsonOutline::Type& type, std::vector<JsonOutline::Member>* members) {
    if (depth >= kMaxDepth) return fail("nesting too deep");
    if (pos_ >= size_) return fail("unexpected end");
    char c = in_[pos_];
    lastCount_ = 0;
    switch (c) {
      case '"': type = JsonOutline::Type::String; return string();
      case '{': type = JsonOutline::Type::Object; return object(depth, members);
      case '[': type = JsonOutline::Type::Array; return array(depth);
      case 't': type = JsonOutline::Type::Boolean; return literal("true", 4);
      case 'f': type = JsonOutline::Type::Boolean; return literal("false", 5);
      case 'n': type = JsonOutline::Type::Null; return literal("null", 4);
      default: type = JsonOutline::Type::Number; return number();
    }
  }

  bool literal(const char* word, std::size_t n) {
    if (size_ - pos_ < n || std::memcmp(in_ + pos_, word, n) != 0) return fail("invalid literal");
    pos_ += n;
    put(word, n);
    return true;
  }

  bool digit(std::size_t i) const { return i < size_ && in_[i] >= '0' && in_[i] <= '9'; }

  bool number() {
    std::size_t start = pos_;
    if (pos_ < size_ && in_[pos_] == '-') ++pos_;
    if (!digit(pos_)) return fail("invalid number");
    if (in_[pos_] == '0') {
      ++pos_;
    } else {
      while (digit(pos_)) ++pos_;
    }
    if (pos_ < size_ && in_[pos_] == '.') {
      ++pos_;
      if (!digit(pos_)) return fail("invalid number");
      while (digit(pos_)) ++pos_;
    }
    if (pos_ < size_ && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < size_ && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
      if (!digit(pos_)) return fail("invalid number");
      while (digit(pos_)) ++pos_;
    }
    put(in_ + start, pos_ - start);
    return true;
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool read_u16(unsigned& v) {
    if (pos_ + 4 > size_) return fail("invalid escape");
    v = 0;
    for (int i = 0; i < 4; ++i) {
      int h = hex(in_[pos_ + static_cast<std::size_t>(i)]);
      if (h < 0) return fail("invalid escape");
      v = v * 16 + static_cast<unsigned>(h);
    }
    pos_ += 4;
    return true;
  }

  static char* utf8(char* s, unsigned cp) {
    if (cp < 0x80) {
      *s++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
      *s++ = static_cast<char>(0xC0 | (cp >> 6));
      *s++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *s++ = static_cast<char>(0xE0 | (cp >> 12));
      *s++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *s++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *s++ = static_cast<char>(0xF0 | (cp >> 18));
      *s++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *s++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *s++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
  }

  // One character in canonical form: raw UTF-8, escapes only where JSON needs them.
  static char* emit_char(char* s, unsigned cp) {
    char e = 0;
    switch (cp) {
      case '"': e = '"'; break;
      case '\\': e = '\\'; break;
      case '\b': e = 'b'; break;
      case '\f': e = 'f'; break;
      case '\n': e = 'n'; break;
      case '\r': e = 'r'; break;
      case '\t': e = 't'; break;
      default: break;
    }
    if (e) {
      *s++ = '\\';
      *s++ = e;
      return s;
    }
    if (cp < 0x20) {
      static const char* digits = "0123456789abcdef";
      std::memcpy(s, "\\u00", 4);
      s[4] = digits[cp >> 4];
      s[5] = digits[cp & 15];
      return s + 6;
    }
    return utf8(s, cp);
  }

  // One escape after its backslash (at pos_), decoded into `cp`.
  bool escape(unsigned& cp) {
    if (pos_ + 1 >= size_) return fail("invalid escape");
    char e = in_[pos_ + 1];
    pos_ += 2;
    switch (e) {
      case '"': cp = '"'; return true;
      case '\\': cp = '\\'; return true;
      case '/': cp = '/'; return true;
      case 'b': cp = '\b'; return true;
      case 'f': cp = '\f'; return true;
      case 'n': cp = '\n'; return true;
      case 'r': cp = '\r'; return true;
      case 't': cp = '\t'; return true;
      case 'u': break;
      default: return fail("invalid escape");
    }
    if (!read_u16(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone surrogate");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      unsigned low = 0;
      if (size_ - pos_ < 2 || in_[pos_] != '\\' || in_[pos_ + 1] != 'u') return fail("lone surrogate");
      pos_ += 2;
      if (!read_u16(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail("lone surrogate");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    return true;
  }

  // A multi-byte UTF-8 sequence at pos_, checked strictly (no overlongs, no surrogates,
  // <= U+10FFFF); its length, or 0 when it is invalid.
  std::size_t utf8_length() const {
    std::uint32_t cp;
    return utf8::sequence(reinterpret_cast<const unsigned char*>(in_ + pos_), size_ - pos_, cp);
  }

  // A string at pos_ (its opening quote). Sets escaped_ when it held an escape.
  bool string() {
    ++pos_;
    put('"');
    escaped_ = false;
    for (;;) {
      // Plain ASCII eight bytes at a time (copied ahead; only the plain ones count).
      while (size_ - pos_ >= 8) {
        const std::uint64_t v = load8(in_ + pos_);
        if constexpr (Write) std::memcpy(w_, &v, 8);
        const std::uint64_t m = not_plain(v);
        if (m) {
          const std::size_t k = static_cast<std::size_t>(__builtin_ctzll(m)) >> 3;
          pos_ += k;
          if constexpr (Write) w_ += k;
          break;
        }
        pos_ += 8;
        if constexpr (Write) w_ += 8;
      }
      while (pos_ < size_ && kPlain[static_cast<unsigned char>(in_[pos_])]) put(in_[pos_++]);
      if (pos_ >= size_) return fail("unterminated string");
      const unsigned char c = static_cast<unsigned char>(in_[pos_]);
      if (c == '"') {
        ++pos_;
        put('"');
        return true;
      }
      if (c < 0x20) return fail("control character in string");
      if (c == '\\') {
        unsigned cp = 0;
        if (!escape(cp)) return false;
        escaped_ = true;
        if constexpr (Write) w_ = emit_char(w_, cp);
        continue;
      }
      const std::size_t len = utf8_length();
      if (!len) return fail("invalid UTF-8");
      put(in_ + pos_, len);
      pos_ += len;
    }
  }

  static unsigned hex4(const char* p) {
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) v = v * 16 + static_cast<unsigned>(hex(p[i]));
    return v;
  }

  // The characters of a key already checked by string(), with its escapes decoded.
  static void decode_key(std::string_view raw, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < raw.size();) {
      if (raw[i] != '\\') {
        out.push_back(raw[i++]);
        continue;
      }
      const char e = raw[i + 1];
      i += 2;
      unsigned cp = static_cast<unsigned char>(e);
      switch (e) {
        case 'b': cp = '\b'; break;
        case 'f': cp = '\f'; break;
        case 'n': cp = '\n'; break;
        case 'r': cp = '\r'; break;
        case 't': cp = '\t'; break;
        case 'u':
          cp = hex4(raw.data() + i);
          i += 4;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4(raw.data() + i + 2) - 0xDC00);
            i += 6;
          }
          break;
        default: break;  // '"', '\\' and '/' stand for themselves
      }
      char buf[4];
      out.append(buf, static_cast<std::size_t>(utf8(buf, cp) - buf));
    }
  }

  bool array(int depth) {
    ++pos_;
    put('[');
    skip_ws();
    if (pos_ < size_ && in_[pos_] == ']') {
      ++pos_;
      put(']');
      lastCount_ = 0;
      return true;
    }
    for (std::size_t n = 1;; ++n) {
      skip_ws();
      JsonOutline::Type t;
      if (!value(depth + 1, t, nullptr)) return false;
      skip_ws();
      if (pos_ >= size_) return fail("unterminated array");
      if (in_[pos_] == ',') {
        ++pos_;
        put(',');
        continue;
      }
      if (in_[pos_] == ']') {
        ++pos_;
        put(']');
        lastCount_ = n;
        return true;
      }
      return fail("expected , or ]");
    }
  }

  struct Entry {
    std::string_view key;  // the key's characters: a slice of the input, or of `owned`
    std::string owned;     // a key written with escapes, decoded
    std::uint64_t prefix = 0;
    std::size_t count = 0;
    std::size_t keyBegin, valueBegin, end;  // in the output
    JsonOutline::Type type;
    std::vector<JsonOutline::Member> members;
  };
  // Scratch space per nesting level, reused from object to object.
  struct Level {
    std::vector<Entry> entries;
    std::vector<std::size_t> order, kept;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::string body;
  };
  std::deque<Level> levels_;  // a deque: references stay valid while deeper levels are added

  bool key(Entry& e) {
    const std::size_t start = pos_ + 1;
    if (!string()) return false;
    const std::string_view raw(in_ + start, pos_ - 1 - start);
    if (escaped_) {
      decode_key(raw, e.owned);
      e.key = {};  // set once the entries have stopped moving
    } else {
      e.key = raw;
    }
    return true;
  }

  bool object(int depth, std::vector<JsonOutline::Member>* members) {
    ++pos_;
    const std::size_t start = mark();
    put('{');
    if (levels_.size() <= static_cast<std::size_t>(depth)) levels_.resize(static_cast<std::size_t>(depth) + 1);
    skip_ws();
    if (pos_ < size_ && in_[pos_] == '}') {
      ++pos_;
      put('}');
      lastCount_ = 0;
      return true;
    }
    std::size_t count = 0;
    if (!read_entries(depth, members, count)) return false;
    // Only checking, past the levels whose members or counts the outline shows: order is moot.
    if (!Write && !(outline_ && depth <= 2)) return true;
    Level& lv = levels_[static_cast<std::size_t>(depth)];
    const bool sorted = order_keys(lv, count);
    place_entries(lv, count, start, sorted);
    put('}');
    lastCount_ = lv.kept.size();
    if (members) outline_entries(lv, *members);
    return true;
  }

  // The members of an object up to its closing brace, written out as they come.
  bool read_entries(int depth, std::vector<JsonOutline::Member>* members, std::size_t& count) {
    std::vector<Entry>& entries = levels_[static_cast<std::size_t>(depth)].entries;
    for (;;) {
      skip_ws();
      if (pos_ >= size_ || in_[pos_] != '"') return fail("expected a key");
      if (entries.size() <= count) entries.emplace_back();
      Entry& e = entries[count];
      e.members.clear();
      e.keyBegin = mark();
      if (!key(e)) return false;
      skip_ws();
      if (pos_ >= size_ || in_[pos_] != ':') return fail("expected :");
      ++pos_;
      put(':');
      skip_ws();
      e.valueBegin = mark();
      if (!value(depth + 1, e.type, members && depth == 0 ? &e.members : nullptr)) return false;
      e.end = mark();
      e.count = lastCount_;
      ++count;
      skip_ws();
      if (pos_ >= size_) return fail("unterminated object");
      if (in_[pos_] == ',') {
        ++pos_;
        put(',');
        continue;
      }
      if (in_[pos_] == '}') {
        ++pos_;
        return true;
      }
      return fail("expected , or }");
    }
  }

  static int compare(const Entry& a, const Entry& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
    return a.key.compare(b.key);
  }

  // Keys in ascending byte order; a later duplicate replaces an earlier one. Fills `order` and
  // `kept`; true when the keys came in strictly ascending order already.
  static bool order_keys(Level& lv, std::size_t count) {
    auto& ents = lv.entries;
    auto& order = lv.order;
    for (std::size_t i = 0; i < count; ++i) {
      if (ents[i].key.data() == nullptr) ents[i].key = ents[i].owned;  // after the entries have stopped moving
      ents[i].prefix = key_prefix(ents[i].key);
    }
    bool sorted = true;
    for (std::size_t i = 1; sorted && i < count; ++i) sorted = compare(ents[i - 1], ents[i]) < 0;
    lv.kept.clear();
    if (sorted) {
      for (std::size_t i = 0; i < count; ++i) lv.kept.push_back(i);
      return true;
    }
    order.resize(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    // Equal keys keep their order of appearance, so that the last of each run is the later one.
    auto less = [&](std::size_t a, std::size_t b) {
      int c = compare(ents[a], ents[b]);
      return c < 0 || (c == 0 && a < b);
    };
    if (count <= 24) {
      for (std::size_t i = 1; i < count; ++i) {
        std::size_t v = order[i], j = i;
        for (; j > 0 && less(v, order[j - 1]); --j) order[j] = order[j - 1];
        order[j] = v;
      }
    } else {
      std::sort(order.begin(), order.end(), less);
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (i + 1 < count && compare(ents[order[i + 1]], ents[order[i]]) == 0) continue;
      lv.kept.push_back(order[i]);
    }
    return false;
  }

  // The kept members rewritten in key order after `start` (unless they are in order already);
  // `spans` receives where each value ends up.
  void place_entries(Level& lv, std::size_t count, std::size_t start, bool inOrder) {
    const auto& entries = lv.entries;
    auto& spans = lv.spans;
    spans.resize(count);
    if (Write && !inOrder) {
      // The members as written, moved aside and brought back in order.
      std::string& body = lv.body;
      const std::size_t from = start + 1, length = mark() - from;
      if (body.size() < length) body.resize(std::max(length, 2 * body.size()));
      std::memcpy(body.data(), base_ + from, length);
      w_ = base_ + from;
      for (std::size_t n = 0; n < lv.kept.size(); ++n) {
        const Entry& e = entries[lv.kept[n]];
        if (n) put(',');
        const std::size_t valueAt = mark() + (e.valueBegin - e.keyBegin);
        put(body.data() + (e.keyBegin - from), e.end - e.keyBegin);
        spans[lv.kept[n]] = {valueAt, valueAt + (e.end - e.valueBegin)};
      }
    } else {
      for (std::size_t i : lv.kept) spans[i] = {entries[i].valueBegin, entries[i].end};
    }
  }

  // The outline of the kept members, at their final places.
  static void outline_entries(Level& lv, std::vector<JsonOutline::Member>& members) {
    for (std::size_t i : lv.kept) {
      auto& e = lv.entries[i];
      const auto& span = lv.spans[i];
      // Spans of nested members move with their parent value.
      std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(span.first) - static_cast<std::ptrdiff_t>(e.valueBegin);
      for (auto& m : e.members) {
        m.begin = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(m.begin) + shift);
        m.end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(m.end) + shift);
      }
      members.push_back({std::string(e.key), e.type, span.first, span.second, e.count, std::move(e.members)});
    }
  }

  const char* in_;
  std::size_t size_;
  std::string* out_;
  char* base_ = nullptr;  // the output's first byte (when writing)
  char* w_ = nullptr;     // where the next output byte goes
  std::size_t pos_ = 0;
  std::size_t lastCount_ = 0;  // elements or members of the value just read
  bool escaped_ = false;       // the string just read held an escape
  bool outline_ = false;       // an outline was asked for
  std::string error_;
};

}  // namespace

Result<std::string> canonical_json(std::string_view text, JsonOutline* outline) {
  std::string out;
  Canonicalizer<true> c(text, &out);
  ORBO_TRY(c.run(outline));
  return out;
}

Status check_json(std::string_view text, JsonOutline* outline) {
  Canonicalizer<false> c(text, nullptr);
  return c.run(outline);
}

}  // namespace orbo
