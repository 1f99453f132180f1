#pragma once
#include <nlohmann/json.hpp>

namespace kelvane {
// Ordered, because several answers have a fixed member order.
using Json = nlohmann::ordered_json;
}  // namespace kelvane
