#pragma once
#include <string>
#include <string_view>

namespace kelvane {

// "%" and two hex digits (either case) become that byte; any other "%" and "+" stay.
std::string percent_decode(std::string_view text);

// ASCII letters, digits and "-._~" stay, and "/" unless `encode_slash`; every
// other byte becomes "%" and two upper-case hex digits.
std::string percent_encode(std::string_view bytes, bool encode_slash);

// Reads bytes as UTF-8, replacing each maximal invalid sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace kelvane
