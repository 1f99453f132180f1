#pragma once
// Errors are values: a failure carries the text shown to the user.
#include <expected>
#include <string>

namespace kelvane {

template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected<std::string>(std::move(text)); }

}  // namespace kelvane
