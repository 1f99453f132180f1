#pragma once
// Compact JSON Web Signatures and JSON Web Keys: parsing, signature
// verification through OpenSSL's EVP, and RFC 7638 thumbprints.
#include <memory>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

typedef struct evp_pkey_st EVP_PKEY;

namespace kelvane::sync {

// A compact JWS split into its parts; nothing is verified yet.
struct Jws {
    Json header;
    Json payload;
    std::string signing_input;  // "<header>.<payload>" as received
    std::string signature;      // decoded bytes
};

// Fails with a short reason for a WWW-Authenticate description.
Result<Jws> parse_jws(std::string_view compact);

// A public key taken from a JWK; only public members are read.
class PublicKey {
public:
    // EC (P-256, P-384, P-521), RSA (2048 bits or more) and OKP (Ed25519).
    static Result<PublicKey> from_jwk(const Json& jwk);

    // Whether `alg` is a signature algorithm this key can check.
    bool fits(std::string_view alg) const;
    // Checks `jws.signature` over `jws.signing_input` with `alg` (ES256,
    // ES384, ES512, RS256/384/512, PS256/384/512 or EdDSA).
    Result<void> verify(const Jws& jws, std::string_view alg) const;

private:
    std::shared_ptr<EVP_PKEY> key_;
    std::string kty_;
    std::string crv_;
};

// RFC 7638: base64url(SHA-256) of the key's required members in order.
Result<std::string> jwk_thumbprint(const Json& jwk);

// base64url(SHA-256(text)), as a DPoP proof's "ath" carries it.
std::string sha256_base64url(std::string_view text);

}  // namespace kelvane::sync
