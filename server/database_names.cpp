#include "server/database_names.hpp"

#include <openssl/sha.h>

namespace kelvane::sync {

namespace {

std::string hex40(std::string_view text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < 20; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

}  // namespace

std::string settings_database(std::string_view webid) { return "u-" + hex40(webid); }

std::string site_database(std::string_view webid, std::string_view site_id) {
    return "s-" + hex40(std::string(webid) + "\n" + std::string(site_id));
}

}  // namespace kelvane::sync
