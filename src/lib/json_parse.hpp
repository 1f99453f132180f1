#pragma once
// JSON text to values, with the parser's message as the failure text.
#include <string_view>

#include "lib/json.hpp"
#include "lib/result.hpp"

namespace kelvane {

Result<Json> parse_json(std::string_view text);

// As parse_json; a member given twice in the top-level object also fails
// (the plain parser would keep the last one silently).
Result<Json> parse_json_unique_members(std::string_view text);

}  // namespace kelvane
