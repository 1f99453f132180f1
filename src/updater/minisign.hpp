#pragma once
// Minisign public keys and signatures, checked with libsodium.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace kelvane {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

// The key line of a `.pub` file: Base64 of "Ed", the key id and the key.
Result<MinisignPublicKey> parse_public_key_line(std::string_view line);
// The whole `.pub` file text as Base64, the form the update signing key is given in.
Result<MinisignPublicKey> parse_public_key_setting(std::string_view base64_text);

struct MinisignSignature {
    bool prehashed = true;  // "ED": the signature covers the file's BLAKE2b-512
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// A `.minisig` file's text.
Result<MinisignSignature> parse_signature(std::string_view text);

// The key id as minisign prints it: a hex number (upper case) read little-endian.
std::string key_id_text(const MinisignKeyId& id);

// Checks the key id, the trusted comment's signature and the signature over
// the file (or over `blake2b`, its BLAKE2b-512 hash, when the signature is
// prehashed and the caller has hashed it while writing it).
Result<void> verify_signature(const MinisignPublicKey& key, const MinisignSignature& signature,
                              const std::filesystem::path& file, const std::string* blake2b = nullptr);

// Hashes a file with BLAKE2b-512 in pieces.
Result<std::string> blake2b_of_file(const std::filesystem::path& file);

// The texts the page shows.
inline constexpr std::string_view kSignatureDoesNotVerify =
    "The update's signature does not verify; it was not installed.";
inline constexpr std::string_view kSignedWithAnotherKey = "The update was signed with another key.";

}  // namespace kelvane
