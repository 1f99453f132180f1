/*
 * TestKey holds one OpenSSL key pair generated at construction and the public JWK derived from it.
 * The three factories choose the key type. The private constructor throws if generation failed,
 * then fills jwk_ from the key's parameters once, so jwk() is ready at once and never recomputed.
 * signature() picks a digest from the algorithm name and signs; for EC keys it then rewrites the
 * DER signature into the fixed-width form JWS uses.
 */
#pragma once
// Keys made in the test and JWS signed with them, so that a test can forge
// exactly the token or proof it needs.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "base/base64.hpp"
#include "base/json.hpp"

namespace kelvane::testing {

// Copies share one key pair through key_, so static copies held by the tests stay valid.
class TestKey {
public:
    // "P-256", "P-384" or "P-521".
    static TestKey ec(const char* curve) {
        // EVP_PKEY_Q_keygen returns null on failure, and the constructor turns that into an
        // exception.
        return TestKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve), "EC", curve);
    }
    static TestKey rsa(std::size_t bits = 2048) {
        // The bit count is the key size passed to keygen; RSA JWKs carry no crv, so crv stays
        // empty.
        return TestKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", bits), "RSA", "");
    }
    // Ed25519 keys take the JWK type "OKP" with crv "Ed25519".
    static TestKey ed25519() { return TestKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), "OKP", "Ed25519"); }

    // The public key as a JWK (no kid, no alg).
    const Json& jwk() const { return jwk_; }
    // The key pair itself, for checks made with OpenSSL directly.
    EVP_PKEY* evp() const { return key_.get(); }

    // A compact JWS over the two JSON texts, signed with `alg`. The header is
    // used as given, so it may claim anything.
    std::string sign(const std::string& alg, const Json& header, const Json& payload) const {
        // The signing input is the two base64url JSON texts joined by a dot, and the signature is
        // made over those ASCII bytes.
        std::string input = base64url_encode(json_text(header)) + "." + base64url_encode(json_text(payload));
        return input + "." + base64url_encode(signature(alg, input));
    }

    std::string signature(const std::string& alg, const std::string& input) const {
        const EVP_MD* md = nullptr;
        // The digest follows the last digits of the name: ES256, RS256 and PS256 take SHA-256, and
        // so on. A name ending in none of them leaves md null.
        if (alg.ends_with("256")) md = EVP_sha256();
        else if (alg.ends_with("384")) md = EVP_sha384();
        else if (alg.ends_with("512")) md = EVP_sha512();
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        EVP_PKEY_CTX* pctx = nullptr;
        // Ed25519 signs with no separate digest, so OKP keys pass a null md whatever the name.
        if (EVP_DigestSignInit(ctx.get(), &pctx, kty_ == "OKP" ? nullptr : md, nullptr, key_.get()) <= 0)
            throw std::runtime_error("sign init");
        // PS names switch the RSA context to PSS with a salt as long as the digest; other RSA
        // names keep the default PKCS#1 v1.5 padding.
        if (alg.starts_with("PS")) {
            EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING);
            EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST);
        }
        std::size_t size = 0;
        auto data = reinterpret_cast<const unsigned char*>(input.data());
        // With a null buffer the first call only reports the maximum size; the second call writes
        // the signature and may lower size, hence the resize.
        if (EVP_DigestSign(ctx.get(), nullptr, &size, data, input.size()) <= 0) throw std::runtime_error("sign");
        std::string out(size, '\0');
        if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size, data, input.size()) <= 0)
            throw std::runtime_error("sign");
        out.resize(size);
        // RSA and Ed25519 signatures are already in the form JWS carries.
        if (kty_ != "EC") return out;
        // DER to the fixed-width r || s that JWS carries.
        auto p = reinterpret_cast<const unsigned char*>(out.data());
        std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(d2i_ECDSA_SIG(nullptr, &p, long(out.size())),
                                                                  ECDSA_SIG_free);
        // r and s are each left-padded to the coordinate width: 32 bytes each for P-256, 64 in
        // all, and 66 each for P-521, 132 in all.
        std::string raw(2 * coordinate_size(), '\0');
        BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), reinterpret_cast<unsigned char*>(raw.data()), int(coordinate_size()));
        BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), reinterpret_cast<unsigned char*>(raw.data()) + coordinate_size(),
                     int(coordinate_size()));
        return raw;
    }

private:
    TestKey(EVP_PKEY* key, std::string kty, std::string crv)
        : key_(key, EVP_PKEY_free), kty_(std::move(kty)), crv_(std::move(crv)) {
        // A failed generation shows up as a null key and becomes an exception before any parameter
        // is read.
        if (!key) throw std::runtime_error("keygen");
        jwk_ = Json::object();
        jwk_["kty"] = kty_;
        if (kty_ == "EC") {
            jwk_["crv"] = crv_;
            // EC coordinates are padded to the curve's full width, so a coordinate with leading
            // zero bytes still takes 32, 48 or 66 bytes.
            jwk_["x"] = bn_member(OSSL_PKEY_PARAM_EC_PUB_X, coordinate_size());
            jwk_["y"] = bn_member(OSSL_PKEY_PARAM_EC_PUB_Y, coordinate_size());
        } else if (kty_ == "RSA") {
            // Width 0 gives RSA members their minimal byte length, with no leading zero bytes.
            jwk_["n"] = bn_member(OSSL_PKEY_PARAM_RSA_N, 0);
            jwk_["e"] = bn_member(OSSL_PKEY_PARAM_RSA_E, 0);
        } else {
            jwk_["crv"] = crv_;
            // 32 bytes holds an Ed25519 public key, and the call sets size to the length it wrote.
            unsigned char raw[32];
            std::size_t size = sizeof raw;
            EVP_PKEY_get_raw_public_key(key_.get(), raw, &size);
            jwk_["x"] = base64url_encode(std::string_view(reinterpret_cast<char*>(raw), size));
        }
    }

    // Widths are in bytes, and 521 bits round up to 66 bytes. Any other curve name, the empty one
    // included, also gets 66.
    std::size_t coordinate_size() const { return crv_ == "P-256" ? 32 : crv_ == "P-384" ? 48 : 66; }

    // Reads a big-number parameter and pads it to width bytes, or to its own size when width is 0.
    // It then frees the BIGNUM that OpenSSL allocated and encodes the bytes.
    std::string bn_member(const char* name, std::size_t width) const {
        BIGNUM* bn = nullptr;
        if (!EVP_PKEY_get_bn_param(key_.get(), name, &bn)) throw std::runtime_error(name);
        std::size_t size = width ? width : std::size_t(BN_num_bytes(bn));
        std::string out(size, '\0');
        BN_bn2binpad(bn, reinterpret_cast<unsigned char*>(out.data()), int(size));
        BN_free(bn);
        return base64url_encode(out);
    }

    // Shared and freed with EVP_PKEY_free when the last copy of the TestKey goes.
    std::shared_ptr<EVP_PKEY> key_;
    std::string kty_, crv_;
    Json jwk_;
};

}  // namespace kelvane::testing
