#pragma once
// One fast pass over JSON text that checks it and writes it compact, with object keys in
// ascending byte order at every level, without building a tree. Used for the collection, whose
// text can run to many megabytes.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace orbo {

// The deepest nesting any reader of outside JSON accepts.
inline constexpr int kMaxJsonDepth = 1000;

// What a value is, and for the outer two levels of objects, what their members are.
struct JsonOutline {
  enum class Type : char { Null, Boolean, Number, String, Array, Object };
  struct Member {
    std::string key;
    Type type;
    std::size_t begin = 0, end = 0;  // the value's span in the canonical output
    std::size_t count = 0;           // elements of an array, members of an object
    std::vector<Member> members;     // for an object member of the outer object
    const Member* find(std::string_view key) const;
  };
  Type type = Type::Null;
  std::vector<Member> members;

  const Member* find(std::string_view key) const;
};

// Canonical text of `text` (compact, keys sorted by bytes, strings in one escaped form, numbers
// as written). A duplicate key keeps its last value. Errors: invalid JSON, invalid UTF-8, lone
// surrogates, nesting deeper than 1,000 levels.
Result<std::string> canonical_json(std::string_view text, JsonOutline* outline = nullptr);

// Only checks the text and fills the outline (spans then refer to `text`, and keys are not sorted).
Status check_json(std::string_view text, JsonOutline* outline = nullptr);

}  // namespace orbo
