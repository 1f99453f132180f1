#pragma once
// JSON text to values, with the parser's message as the failure text.
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace kelvane {

// Deeper documents are refused while parsing: copying, printing and comparing
// a value recurse once per level, so a tree deep enough to exhaust the stack
// must never be built. No real document comes near this.
inline constexpr int kMaxJsonNesting = 512;

// `max_nesting` counts the arrays and objects around the innermost value.
Result<Json> parse_json(std::string_view text, int max_nesting = kMaxJsonNesting);

// As parse_json; a member given twice in the top-level object also fails
// (the plain parser would keep the last one silently).
Result<Json> parse_json_unique_members(std::string_view text, int max_nesting = kMaxJsonNesting);

}  // namespace kelvane
