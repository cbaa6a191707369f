// The canonical writer against the straightforward version it replaced, kept below as the
// reference: generated documents (every kind of string, escape, number and nesting, duplicate and
// escaped keys, whitespace) and damaged copies of them must give the same text, the same outline
// and the same refusal, in both the writing and the checking mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "core/canonical_json.h"

namespace orbo {
namespace reference {

namespace {

// The library's own limit, so both readers reject at the same depth.
constexpr int kMaxDepth = kMaxJsonDepth;

// Bytes that may stand in a string as they are: printable ASCII other than '"' and '\\'.
constexpr auto kPlain = [] {
  // Built at compile time by an immediately invoked lambda; every byte from 0x80 up stays false,
  // so non-ASCII text always takes the checked UTF-8 path.
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

// Reads one JSON text in a single pass and, when given an output string, writes its canonical
// form: no whitespace, object keys sorted with later duplicates winning, strings escaped only
// where needed, and numbers copied as written. With no output it only checks. In both modes it can
// fill a JsonOutline of the top-level value.
class Canonicalizer {
 public:
  // A null `out` selects checking mode, and every write below is skipped then.
  Canonicalizer(std::string_view in, std::string* out) : in_(in), out_(out) {
    if (out_) out_->reserve(in.size());
  }

  // The outline is reset first and members are pushed only after an object completes, so a failed
  // run leaves it empty.
  Status run(JsonOutline* outline) {
    skip_ws();
    JsonOutline::Type type;
    if (outline) *outline = JsonOutline{};
    std::vector<JsonOutline::Member>* members = outline ? &outline->members : nullptr;
    if (!value(0, type, members)) return err(error_);
    skip_ws();
    // Anything but whitespace after the value is refused, e.g. "1 2".
    if (pos_ != in_.size()) return err("unexpected text after the value");
    if (outline) outline->type = type;
    return {};
  }

 private:
  // Only the first failure is recorded, with the byte offset where it happened; callers up the
  // stack just return false. Example: "[1,]" meets ']' where a value should start, treats it as a
  // number, and fails with "invalid number at byte 3".
  bool fail(const char* what) {
    if (error_.empty()) error_ = std::string(what) + " at byte " + std::to_string(pos_);
    return false;
  }
  void skip_ws() {
    while (pos_ < in_.size()) {
      char c = in_[pos_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
      ++pos_;
    }
  }
  void put(char c) {
    if (out_) out_->push_back(c);
  }
  void put(std::string_view s) {
    if (out_) out_->append(s);
  }
  // Offsets are taken in the output while writing and in the input while checking, so outline
  // spans point into whichever text the mode has.
  std::size_t mark() const { return out_ ? out_->size() : pos_; }

  // Outline members are recorded for the outer object (level 0) and its object members (level 1).
  bool value(int depth, JsonOutline::Type& type, std::vector<JsonOutline::Member>* members) {
    // The outermost value is depth 0; each array element or object member is one deeper.
    if (depth >= kMaxDepth) return fail("nesting too deep");
    if (pos_ >= in_.size()) return fail("unexpected end");
    char c = in_[pos_];
    switch (c) {
      case '{': type = JsonOutline::Type::Object; return object(depth, members);
      case '[': type = JsonOutline::Type::Array; return array(depth);
      // Scalars report zero, so a parent never picks up a stale count.
      case '"': type = JsonOutline::Type::String; lastCount_ = 0; return string(nullptr);
      case 't': type = JsonOutline::Type::Boolean; lastCount_ = 0; return literal("true");
      case 'f': type = JsonOutline::Type::Boolean; lastCount_ = 0; return literal("false");
      case 'n': type = JsonOutline::Type::Null; lastCount_ = 0; return literal("null");
      default: type = JsonOutline::Type::Number; lastCount_ = 0; return number();
    }
  }

  bool literal(std::string_view word) {
    // The whole word must follow; "tru" or "nul" fails here.
    if (in_.substr(pos_, word.size()) != word) return fail("invalid literal");
    pos_ += word.size();
    put(word);
    return true;
  }

  // JSON's number grammar: an optional minus, a single 0 or digits not starting with 0, then an
  // optional fraction and exponent that each need a digit. The text is copied as written, so
  // "-0.10" and "1E+5" come out unchanged.
  bool number() {
    std::size_t start = pos_;
    auto digit = [&](std::size_t i) { return i < in_.size() && in_[i] >= '0' && in_[i] <= '9'; };
    if (pos_ < in_.size() && in_[pos_] == '-') ++pos_;
    if (!digit(pos_)) return fail("invalid number");
    // After a leading 0 no more integer digits are read; in "01" the 1 is left for the caller to
    // refuse.
    if (in_[pos_] == '0') {
      ++pos_;
    } else {
      while (digit(pos_)) ++pos_;
    }
    if (pos_ < in_.size() && in_[pos_] == '.') {
      ++pos_;
      if (!digit(pos_)) return fail("invalid number");
      while (digit(pos_)) ++pos_;
    }
    if (pos_ < in_.size() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < in_.size() && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
      if (!digit(pos_)) return fail("invalid number");
      while (digit(pos_)) ++pos_;
    }
    put(in_.substr(start, pos_ - start));
    return true;
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Exactly four hex digits of either case; pos_ moves only on success.
  bool read_u16(unsigned& v) {
    if (pos_ + 4 > in_.size()) return fail("invalid escape");
    v = 0;
    for (int i = 0; i < 4; ++i) {
      int h = hex(in_[pos_ + i]);
      if (h < 0) return fail("invalid escape");
      v = v * 16 + static_cast<unsigned>(h);
    }
    pos_ += 4;
    return true;
  }

  // UTF-8 by range: one byte below 0x80, two below 0x800, three below 0x10000, four above.
  static void utf8(std::string& s, unsigned cp) {
    if (cp < 0x80) {
      s.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // Writes one character in canonical form: raw UTF-8, escapes only where JSON needs them.
  static void emit_char(std::string& s, unsigned cp) {
    switch (cp) {
      case '"': s += "\\\""; return;
      case '\\': s += "\\\\"; return;
      case '\b': s += "\\b"; return;
      case '\f': s += "\\f"; return;
      case '\n': s += "\\n"; return;
      case '\r': s += "\\r"; return;
      case '\t': s += "\\t"; return;
      default: break;
    }
    if (cp < 0x20) {
      static const char* digits = "0123456789abcdef";
      s += "\\u00";
      s.push_back(digits[cp >> 4]);
      s.push_back(digits[cp & 15]);
      return;
    }
    utf8(s, cp);
  }

  // A string; when `decoded` is given the key's characters are also collected there (raw UTF-8).
  bool string(std::string* decoded) {
    ++pos_;  // the opening quote
    std::string scratch;
    // In checking mode `o` names an unused scratch string; each write is still guarded by out_.
    std::string& o = out_ ? *out_ : scratch;
    if (out_) o.push_back('"');
    for (;;) {
      // Fast path: plain ASCII that needs no escape.
      std::size_t run = pos_;
      const std::size_t size = in_.size();
      const unsigned char* data = reinterpret_cast<const unsigned char*>(in_.data());
      while (run < size && kPlain[data[run]]) ++run;
      if (run > pos_) {
        if (out_) o.append(in_.data() + pos_, run - pos_);
        if (decoded) decoded->append(in_.data() + pos_, run - pos_);
        pos_ = run;
      }
      if (pos_ >= in_.size()) return fail("unterminated string");
      unsigned char c = static_cast<unsigned char>(in_[pos_]);
      if (c == '"') {
        ++pos_;
        if (out_) o.push_back('"');
        return true;
      }
      // A raw byte below 0x20 must be escaped in JSON.
      if (c < 0x20) return fail("control character in string");
      unsigned cp = 0;
      if (c == '\\') {
        if (pos_ + 1 >= in_.size()) return fail("invalid escape");
        char e = in_[pos_ + 1];
        pos_ += 2;
        switch (e) {
          case '"': cp = '"'; break;
          case '\\': cp = '\\'; break;
          case '/': cp = '/'; break;
          case 'b': cp = '\b'; break;
          case 'f': cp = '\f'; break;
          case 'n': cp = '\n'; break;
          case 'r': cp = '\r'; break;
          case 't': cp = '\t'; break;
          case 'u': {
            if (!read_u16(cp)) return false;
            // A low surrogate with no high one before it.
            if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone surrogate");
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              unsigned low = 0;
              if (in_.substr(pos_, 2) != "\\u") return fail("lone surrogate");
              pos_ += 2;
              if (!read_u16(low)) return false;
              if (low < 0xDC00 || low > 0xDFFF) return fail("lone surrogate");
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            break;
          }
          default: return fail("invalid escape");
        }
      } else {
        // A multi-byte UTF-8 sequence, checked strictly (no overlongs, no surrogates, <= U+10FFFF).
        int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        // Lead bytes 0x80 to 0xC1 give length 0: continuation bytes and the two overlong two-byte
        // leads. Leads from 0xF5 up are refused by the bound on c.
        if (len == 0 || c > 0xF4 || pos_ + static_cast<std::size_t>(len) > in_.size()) return fail("invalid UTF-8");
        cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
        for (int i = 1; i < len; ++i) {
          unsigned char cc = static_cast<unsigned char>(in_[pos_ + static_cast<std::size_t>(i)]);
          if ((cc & 0xC0) != 0x80) return fail("invalid UTF-8");
          cp = (cp << 6) | (cc & 0x3F);
        }
        // Three-byte forms must encode at least 0x800 and no surrogate, four-byte forms 0x10000 to
        // 0x10FFFF.
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
          return fail("invalid UTF-8");
        // Valid multi-byte text is copied byte for byte and never escaped; continue skips
        // emit_char.
        if (out_) o.append(in_.data() + pos_, static_cast<std::size_t>(len));
        if (decoded) decoded->append(in_.data() + pos_, static_cast<std::size_t>(len));
        pos_ += static_cast<std::size_t>(len);
        continue;
      }
      if (out_) emit_char(o, cp);
      if (decoded) utf8(*decoded, cp);
    }
  }

  // Arrays keep element order. lastCount_ is set only at the close because each element's value()
  // overwrites it. A trailing comma fails because the next value() finds ']'.
  bool array(int depth) {
    ++pos_;
    put('[');
    skip_ws();
    if (pos_ < in_.size() && in_[pos_] == ']') {
      ++pos_;
      put(']');
      lastCount_ = 0;
      return true;
    }
    // n counts elements, so [1,2,3] leaves lastCount_ at 3.
    for (std::size_t n = 1;; ++n) {
      skip_ws();
      JsonOutline::Type t;
      if (!value(depth + 1, t, nullptr)) return false;
      skip_ws();
      if (pos_ >= in_.size()) return fail("unterminated array");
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

  // One object member as read: where its key, value and end lie, its type, its own count and, for
  // members of the outer object, its nested outline.
  struct Entry {
    std::string_view key;  // the key's characters: a slice of the input, or of `owned`
    std::string owned;     // a key written with escapes, decoded
    bool escaped = false;
    std::size_t count = 0;
    // Output offsets when writing; in checking mode mark() gives input offsets.
    std::size_t keyBegin, valueBegin, end;  // in the output
    JsonOutline::Type type;
    std::vector<JsonOutline::Member> members;
  };
  // Scratch space per nesting level, reused from object to object.
  struct Level {
    std::vector<Entry> entries;
    // order holds every member's index sorted by key; kept drops all but the last of each run of
    // equal keys.
    std::vector<std::size_t> order, kept;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::string body;
  };
  std::deque<Level> levels_;  // a deque: references stay valid while deeper levels are added

  bool key(Entry& e) {
    std::size_t start = pos_ + 1, end = start;
    while (end < in_.size() && in_[end] != '"' && in_[end] != '\\' && static_cast<unsigned char>(in_[end]) >= 0x20) ++end;
    if (end < in_.size() && in_[end] == '"') {
      // No escapes: the raw bytes are the key (UTF-8 is checked while copying it out).
      if (!string(nullptr)) return false;
      e.key = in_.substr(start, end - start);
      e.escaped = false;
      return true;
    }
    e.owned.clear();
    if (!string(&e.owned)) return false;
    e.escaped = true;
    return true;
  }

  bool object(int depth, std::vector<JsonOutline::Member>* members) {
    ++pos_;
    // The offset of the '{' about to be written; reordering later rewrites everything from there.
    const std::size_t start = mark();
    put('{');
    // One scratch Level per depth, made on first use and kept for later objects at that depth.
    if (levels_.size() <= static_cast<std::size_t>(depth)) levels_.resize(static_cast<std::size_t>(depth) + 1);
    skip_ws();
    if (pos_ < in_.size() && in_[pos_] == '}') {
      ++pos_;
      put('}');
      lastCount_ = 0;
      return true;
    }
    std::size_t count = 0;
    if (!read_entries(depth, members, count)) return false;
    Level& lv = levels_[static_cast<std::size_t>(depth)];
    const bool sorted = order_keys(lv, count);
    place_entries(lv, count, start, sorted);
    put('}');
    // Kept members only, so {"a":1,"a":2} reports 1.
    lastCount_ = lv.kept.size();
    if (members) outline_entries(lv, *members);
    return true;
  }

  // The members of an object up to its closing brace, written out as they come.
  bool read_entries(int depth, std::vector<JsonOutline::Member>* members, std::size_t& count) {
    std::vector<Entry>& entries = levels_[static_cast<std::size_t>(depth)].entries;
    for (;;) {
      skip_ws();
      if (pos_ >= in_.size() || in_[pos_] != '"') return fail("expected a key");
      // Entries are reused from earlier objects at this depth, so members must be cleared of a
      // previous object's outline.
      if (entries.size() <= count) entries.emplace_back();
      Entry& e = entries[count];
      e.members.clear();
      e.keyBegin = mark();
      if (!key(e)) return false;
      skip_ws();
      if (pos_ >= in_.size() || in_[pos_] != ':') return fail("expected :");
      ++pos_;
      put(':');
      skip_ws();
      e.valueBegin = mark();
      // Nested members are gathered only for the outer object's values (depth 0), which gives the
      // outline its two levels.
      if (!value(depth + 1, e.type, members && depth == 0 ? &e.members : nullptr)) return false;
      e.end = mark();
      e.count = lastCount_;
      ++count;
      skip_ws();
      if (pos_ >= in_.size()) return fail("unterminated object");
      if (in_[pos_] == ',') {
        ++pos_;
        put(',');
        continue;
      }
      if (in_[pos_] == '}') {
        ++pos_;
        // The closing brace is written by object() once the members are in order.
        return true;
      }
      return fail("expected , or }");
    }
  }

  // Keys in ascending byte order; a later duplicate replaces an earlier one. Fills `order` and
  // `kept`; true when the keys came in order already.
  static bool order_keys(Level& lv, std::size_t count) {
    auto& ents = lv.entries;
    auto& order = lv.order;
    // A growing vector can move an owned string's small-buffer contents, which would leave an
    // earlier view dangling.
    for (std::size_t i = 0; i < count; ++i)
      if (ents[i].escaped) ents[i].key = ents[i].owned;  // after the entries have stopped moving
    order.resize(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    bool sorted = true;
    // The check is strict, so equal neighbours also count as unsorted and send the keys through
    // the sort.
    for (std::size_t i = 1; sorted && i < count; ++i) sorted = ents[i - 1].key < ents[i].key;
    // stable_sort keeps equal keys in input order, so the last of each run is the later duplicate;
    // keys b, a, b give order 1, 0, 2 and kept 1, 2.
    if (!sorted)
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ents[a].key < ents[b].key; });
    lv.kept.clear();
    for (std::size_t i = 0; i < count; ++i) {
      if (i + 1 < count && ents[order[i + 1]].key == ents[order[i]].key) continue;
      lv.kept.push_back(order[i]);
    }
    return sorted;
  }

  // The kept members rewritten in key order after `start` (unless they are in order already);
  // `spans` receives where each value ends up.
  void place_entries(Level& lv, std::size_t count, std::size_t start, bool inOrder) {
    const auto& entries = lv.entries;
    auto& spans = lv.spans;
    spans.resize(count);
    // Only a writing pass with unsorted or duplicate keys is rewritten; otherwise each value stays
    // where it was read.
    if (out_ && !inOrder) {
      std::string& body = lv.body;
      body.clear();
      body.reserve(out_->size() - start);
      body.push_back('{');
      for (std::size_t n = 0; n < lv.kept.size(); ++n) {
        const Entry& e = entries[lv.kept[n]];
        if (n) body.push_back(',');
        // The value lies valueBegin - keyBegin bytes into its member text; a key "b" followed by
        // ':' puts it 4 bytes in, so with start 10 and body "{" the value lands at 15.
        std::size_t valueAt = start + body.size() + (e.valueBegin - e.keyBegin);
        body.append(*out_, e.keyBegin, e.end - e.keyBegin);
        spans[lv.kept[n]] = {valueAt, valueAt + (e.end - e.valueBegin)};
      }
      // The output is cut back to the '{' and replaced by the sorted body, which still lacks the
      // closing brace.
      out_->resize(start);
      out_->append(body);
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
      // The nested outline is moved out; read_entries clears it before the entry is reused.
      members.push_back({std::string(e.key), e.type, span.first, span.second, e.count, std::move(e.members)});
    }
  }

  std::string_view in_;
  std::string* out_;
  std::size_t pos_ = 0;
  std::size_t lastCount_ = 0;  // elements or members of the value just read
  std::string error_;
};

}  // namespace

// Writing mode: the canonical text, or run's error.
Result<std::string> canonical_json(std::string_view text, JsonOutline* outline) {
  std::string out;
  Canonicalizer c(text, &out);
  ORBO_TRY(c.run(outline));
  return out;
}

// Checking mode: the same pass with no output, so outline spans are offsets in the input.
Status check_json(std::string_view text, JsonOutline* outline) {
  Canonicalizer c(text, nullptr);
  return c.run(outline);
}


}  // namespace reference

namespace {

// Random JSON text in every shape the reader accepts.
class Gen {
 public:
  // A fixed seed gives the same documents on every run, so a failure can be replayed.
  explicit Gen(unsigned seed) : rng_(seed) {}

  std::string document() {
    std::string out;
    ws(out);
    value(out, 0);
    ws(out);
    return out;
  }

  // A value from 0 to n-1 by modulo; n must not be 0.
  unsigned pick(unsigned n) { return static_cast<unsigned>(rng_() % n); }

 private:
  void ws(std::string& out) {
    // Three picks in seven add nothing.
    static const char* spaces[] = {"", "", "", " ", "\n  ", "\t", "\r\n"};
    out += spaces[pick(7)];
  }

  void value(std::string& out, int depth) {
    // Past depth 8 only scalars (k 5 to 9), and past depth 3 half the values are forced scalar.
    // Otherwise k 0–2 gives an object, 3–4 an array, 5–6 a string, 7 a number and 8–9 a literal.
    unsigned k = depth > 8 || (depth > 3 && pick(2)) ? 5 + pick(5) : pick(10);
    switch (k) {
      case 0: case 1: case 2: object(out, depth); break;
      case 3: case 4: array(out, depth); break;
      case 5: case 6: string(out, 0); break;
      case 7: number(out); break;
      default: {
        static const char* words[] = {"true", "false", "null"};
        out += words[pick(3)];
      }
    }
  }

  void object(std::string& out, int depth) {
    out += '{';
    // Now and then a wide object, past the short-list sort.
    unsigned n = depth < 2 && pick(4) == 0 ? 20 + pick(30) : pick(7);
    for (unsigned i = 0; i < n; ++i) {
      if (i) out += ',';
      ws(out);
      key(out);
      ws(out);
      out += ':';
      ws(out);
      value(out, depth + 1);
      ws(out);
    }
    out += '}';
  }

  void array(std::string& out, int depth) {
    out += '[';
    // 0 to 5 elements.
    unsigned n = pick(6);
    for (unsigned i = 0; i < n; ++i) {
      if (i) out += ',';
      ws(out);
      value(out, depth + 1);
      ws(out);
    }
    out += ']';
  }

  // Keys from a small pool, so that duplicates are common, some written with escapes, some sharing
  // long beginnings, some empty or holding U+0000.
  void key(std::string& out) {
    static const char* keys[] = {
        "\"id\"", "\"title\"", "\"\\u0069d\"", "\"a\"", "\"\\u0061\"", "\"b\"", "\"\"", "\"A\"",
        "\"performersLongName\"", "\"performersLongNamf\"", "\"performersLong\"", "\"performers\"",
        "\"\\u0000\"", "\"a\\u0000\"", "\"\\u0000a\"", "\"\u00e9\"", "\"\\u00e9\"", "\"\u65e5\u672c\"",
        "\"\\ud83d\\ude00\"", "\"\xf0\x9f\x98\x80\"", "\"q\\\"\"", "\"\\\\\"", "\"\\/x\"", "\"/x\"",
        "\"tab\\t\"", "\"tab\\u0009\"", "\"zz\"", "\"\x7f\"",
    };
    // A quarter of the keys are random strings, which seldom collide.
    if (pick(4) == 0) {
      string(out, 0);
      return;
    }
    out += keys[pick(sizeof keys / sizeof *keys)];
  }

  void string(std::string& out, int) {
    out += '"';
    // One string in five has 20 to 79 pieces, the rest 0 to 11; a piece may be several bytes.
    unsigned n = pick(5) == 0 ? 20 + pick(60) : pick(12);
    for (unsigned i = 0; i < n; ++i) {
      unsigned k = pick(20);
      // 9 pieces in 20 are printable ASCII from 0x20 to 0x7E, with quote and backslash replaced by
      // x so no escape appears by accident.
      if (k < 9) {
        char c = static_cast<char>(0x20 + pick(0x5F));
        out += c == '"' || c == '\\' ? 'x' : c;
      } else if (k < 11) {
        static const char* esc[] = {"\\\"", "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t"};
        out += esc[pick(8)];
      } else if (k < 14) {
        static const char* u[] = {"\\u0000", "\\u001f", "\\u0008", "\\u000A", "\\u0022", "\\u005C", "\\u007f",
                                  "\\u00e9", "\\u00E9", "\\u0800", "\\u2028", "\\uffff", "\\uD834\\uDD1E",
                                  "\\udbff\\udfff", "\\u0041"};
        out += u[pick(sizeof u / sizeof *u)];
      } else {
        static const char* raw[] = {"\xc3\xa9", "\xc2\x80", "\xdf\xbf", "\xe0\xa0\x80", "\xe6\x97\xa5", "\xef\xbf\xbf",
                                    "\xf0\x90\x80\x80", "\xf4\x8f\xbf\xbf", "\xe5\xb0\x8f\xe6\xbe\xa4", "\x7f"};
        out += raw[pick(sizeof raw / sizeof *raw)];
      }
    }
    out += '"';
  }

  void number(std::string& out) {
    // Fixed number texts, which the writer must pass through byte for byte.
    static const char* numbers[] = {"0", "-0", "7", "-12", "1234567890123456789012", "0.5", "-0.10", "3.14159",
                                    "1e5", "1E+5", "2.5e-3", "-2.5E+300", "0e0", "1600599940000", "9007199254740993"};
    out += numbers[pick(sizeof numbers / sizeof *numbers)];
  }

  std::mt19937 rng_;
};

// Compares outlines field by field and recursively; the ASSERT on size returns from this helper
// only.
void expect_same_members(const std::vector<JsonOutline::Member>& a, const std::vector<JsonOutline::Member>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].key, b[i].key);
    EXPECT_EQ(a[i].type, b[i].type);
    EXPECT_EQ(a[i].begin, b[i].begin);
    EXPECT_EQ(a[i].end, b[i].end);
    EXPECT_EQ(a[i].count, b[i].count);
    expect_same_members(a[i].members, b[i].members);
  }
}

// Same answer from both writers, with and without an outline, and from both checkers.
void expect_same(const std::string& text) {
  // Traced so that any failure names the document.
  SCOPED_TRACE(text);
  JsonOutline got, want;
  auto a = canonical_json(text, &got);
  auto b = reference::canonical_json(text, &want);
  // Both must agree on success; on failure the messages, byte offset included, must match.
  ASSERT_EQ(a.ok(), b.ok());
  if (a.ok()) {
    ASSERT_EQ(*a, *b);
    EXPECT_EQ(got.type, want.type);
    expect_same_members(got.members, want.members);
  } else {
    EXPECT_EQ(a.error(), b.error());
  }
  // Writing without an outline must give the same text.
  auto plain = canonical_json(text);
  ASSERT_EQ(plain.ok(), a.ok());
  if (plain.ok()) {
    EXPECT_EQ(*plain, *a);
  }
  JsonOutline checked, wantChecked;
  auto c = check_json(text, &checked);
  auto d = reference::check_json(text, &wantChecked);
  ASSERT_EQ(c.ok(), d.ok());
  // Checking accepts exactly what writing accepts.
  ASSERT_EQ(c.ok(), a.ok());
  if (c.ok()) {
    EXPECT_EQ(checked.type, wantChecked.type);
    expect_same_members(checked.members, wantChecked.members);
  } else {
    EXPECT_EQ(c.error(), d.error());
  }
  EXPECT_EQ(check_json(text).ok(), c.ok());
}

TEST(CanonicalJsonEquivalence, GeneratedDocumentsGiveTheSameTextOutlineAndErrors) {
  Gen gen(2026);
  for (int i = 0; i < 3000; ++i) {
    std::string doc = gen.document();
    expect_same(doc);
    // An ASSERT inside expect_same leaves only that helper, so the test stops here on a fatal
    // failure instead of running thousands more documents.
    if (HasFatalFailure()) return;
    // A damaged copy: a byte dropped, doubled or replaced, or the text cut short.
    static const char pool[] = "{}[],:\"\\ 0-.eEtfnu\x80\xC3\xED\xF4\x01";
    std::string bad = doc;
    // Every value writes at least one byte, so a document is never empty and pick is never given
    // 0.
    std::size_t at = gen.pick(static_cast<unsigned>(bad.size()));
    switch (gen.pick(4)) {
      case 0: bad.erase(at, 1); break;
      // Doubles the byte at `at`.
      case 1: bad.insert(at, 1, bad[at]); break;
      case 2: bad[at] = pool[gen.pick(sizeof pool - 1)]; break;
      // Keeps the first `at` bytes, possibly none.
      default: bad.resize(at);
    }
    expect_same(bad);
    if (HasFatalFailure()) return;
  }
}

TEST(CanonicalJsonEquivalence, DeepNestingAndTheCollectionShape) {
  std::string deep;
  // Even steps open {"k": and odd steps [, 999 openers in all, closed in reverse order below.
  for (int i = 0; i < 999; ++i) deep += i % 2 ? "[" : "{\"k\":";
  // The innermost string sits at depth 999.
  deep += "\"\u00e9\"";
  for (int i = 998; i >= 0; --i) deep += i % 2 ? "]" : "}";
  expect_same(deep);
  // The extra array puts the string at depth 1000.
  expect_same("[" + deep + "]");  // one level too deep
  Gen gen(7);
  // A collection-shaped text: unsorted keys under sync and meta, 200 generated cds, and a second
  // "data" key that must replace the first in both the text and the outline.
  std::string doc = "{\"sync\":{\"z\":1,\"a\":[]},\"data\":{\"meta\":{\"b\":2,\"a\":1},\"cds\":[";
  for (int i = 0; i < 200; ++i) doc += (i ? "," : "") + gen.document();
  doc += "]},\"data\":{\"cds\":[1,2],\"x\":{}}}";
  expect_same(doc);
}

}  // namespace
}  // namespace orbo
