/*
 * Hashes the bytes with OpenSSL's one-shot SHA256 into a fixed-size digest and puts the Base64 of
 * that digest behind "sha256-".
 */
#include "builders/integrity.hpp"

#include <openssl/sha.h>

#include "base/base64.hpp"

namespace kelvane::builders {

std::string integrity_string(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return "sha256-" + base64_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace kelvane::builders
