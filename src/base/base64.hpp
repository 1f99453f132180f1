#pragma once
// Standard Base64 (RFC 4648 section 4) with "=" padding. Decoding is strict:
// canonical padding only, no line breaks, no foreign characters.
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace kelvane {

std::string base64_encode(std::string_view bytes);
Result<std::string> base64_decode(std::string_view text);

// The URL-safe alphabet without padding (RFC 4648 section 5), as JOSE uses it.
// Decoding refuses "+", "/", "=" and non-canonical last symbols.
std::string base64url_encode(std::string_view bytes);
Result<std::string> base64url_decode(std::string_view text);

}  // namespace kelvane
