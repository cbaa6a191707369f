#pragma once
// Whether a text is one valid JSON value (RFC 8259, UTF-8), checked without building it.
#include <string_view>

namespace orbo {

bool is_valid_json(std::string_view text);

}  // namespace orbo
