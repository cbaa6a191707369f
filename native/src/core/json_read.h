#pragma once
// The one way to turn outside JSON text into a tree: checked first by the same pass that reads the
// collection (valid UTF-8, nesting at most kMaxJsonDepth levels), so that no reader, writer or
// destructor recurses without bound.
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/canonical_json.h"

namespace orbo {

// A discarded value when the text is not JSON or nests too deeply.
inline nlohmann::json read_json(std::string_view text) {
  if (!check_json(text)) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(text, nullptr, false);
}

// True when a tree built elsewhere nests deeper than the readers allow (counted without recursion).
inline bool nests_too_deeply(const nlohmann::json& root) {
  std::vector<std::pair<const nlohmann::json*, int>> todo{{&root, 0}};
  while (!todo.empty()) {
    auto [v, depth] = todo.back();
    todo.pop_back();
    if (!v->is_structured() || v->empty()) continue;
    if (depth + 1 >= kMaxJsonDepth) return true;
    for (const auto& child : *v) todo.emplace_back(&child, depth + 1);
  }
  return false;
}

}  // namespace orbo
