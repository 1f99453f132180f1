#pragma once
#include <string>
#include <string_view>

namespace kelvane::builders {

// "sha256-" and the padded standard Base64 of the SHA-256 digest of `bytes`:
// the pin of one package file, and of a whole package by its manifest's bytes.
std::string integrity_string(std::string_view bytes);

}  // namespace kelvane::builders
