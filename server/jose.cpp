/*
 * Turns JWKs into OpenSSL EVP public keys and checks compact JWS signatures with them. parse_jws
 * splits and decodes a token without verifying it. PublicKey::from_jwk builds an EC, RSA or
 * Ed25519 key with cheap validity checks, and fits maps the key's type and curve to the algorithms
 * it accepts. verify picks the digest and padding, converts ECDSA signatures to DER and calls
 * EVP_DigestVerify. jwk_thumbprint builds the RFC 7638 member text and hashes it through
 * sha256_base64url.
 */
#include "server/jose.hpp"

#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include "base/base64.hpp"
#include "base/json_parse.hpp"

namespace kelvane::sync {

namespace {

// Lets unique_ptr release each OpenSSL object through its own free function, chosen at compile
// time.
template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using CtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using ParamsPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;
using BuilderPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using SigPtr = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ECDSA_SIG_free>>;

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Fails on a missing or non-string member, and also on one that decodes to no bytes, so an empty
// coordinate, modulus or exponent never reaches OpenSSL.
Result<std::string> member_bytes(const Json& jwk, const char* name) {
    auto it = jwk.find(name);
    if (it == jwk.end() || !it->is_string()) return fail(std::string("key without ") + name);
    auto bytes = base64url_decode(it->get_ref<const std::string&>());
    if (!bytes || bytes->empty()) return fail(std::string("key with a malformed ") + name);
    return bytes;
}

// Absent or non-string members read as an empty string, which matches no known kty or crv and so
// falls to the caller's unsupported branch.
std::string string_member(const Json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

struct Curve {
    const char* jwk_name;
    const char* group;
    std::size_t size;  // bytes of one coordinate
    const char* alg;
    const EVP_MD* (*digest)();
};
// P-521 coordinates are 66 bytes because 521 bits round up to 66 whole bytes. An ES256 signature
// is therefore 2 × 32 = 64 bytes and an ES512 one 132.
constexpr Curve kCurves[] = {{"P-256", "prime256v1", 32, "ES256", EVP_sha256},
                             {"P-384", "secp384r1", 48, "ES384", EVP_sha384},
                             {"P-521", "secp521r1", 66, "ES512", EVP_sha512}};

const Curve* curve_named(std::string_view name) {
    for (auto& c : kCurves)
        if (name == c.jwk_name) return &c;
    return nullptr;
}

// Proof keys come from anyone, on every request, so each check here must be
// cheap: EC points are checked to lie on their curve (the quick check, enough
// for curves of prime order); RSA keys get their size and exponent checked by
// the caller instead of OpenSSL's full check, which costs milliseconds and
// guards nothing a signature check relies on.
Result<std::shared_ptr<EVP_PKEY>> key_from_params(const char* type, OSSL_PARAM_BLD* builder, bool check_point) {
    // The builder's pushed values become a parameter array, from which a public-only key of the
    // named type is made.
    ParamsPtr params(OSSL_PARAM_BLD_to_param(builder));
    CtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        return fail("unusable key");
    // From here the key is owned by the shared_ptr, so it is freed on every later return, the
    // failed check included.
    std::shared_ptr<EVP_PKEY> owned(key, EVP_PKEY_free);
    if (!check_point) return owned;
    // A point off the curve would make every later check meaningless.
    CtxPtr check(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!check || EVP_PKEY_public_check_quick(check.get()) <= 0) return fail("unusable key");
    return owned;
}

Result<std::shared_ptr<EVP_PKEY>> ec_key(const Json& jwk, const Curve& curve) {
    auto x = member_bytes(jwk, "x");
    if (!x) return fail(x.error());
    auto y = member_bytes(jwk, "y");
    if (!y) return fail(y.error());
    // Coordinates must be exactly the curve's width: a 31-byte P-256 x is refused, not padded.
    if (x->size() != curve.size || y->size() != curve.size) return fail("key with a malformed point");
    // Uncompressed point encoding: one 0x04 byte, then x, then y. For P-256 that is 1 + 32 + 32 =
    // 65 bytes.
    std::string point = "\x04" + *x + *y;
    BuilderPtr builder(OSSL_PARAM_BLD_new());
    if (!builder || !OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, curve.group, 0) ||
        !OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()))
        return fail("unusable key");
    return key_from_params("EC", builder.get(), true);
}

// Shorter moduli are refused: they can be factored. Longer ones than any
// issuer uses would only make each check slower.
constexpr int kMinRsaBits = 2048;
constexpr int kMaxRsaBits = 8192;

Result<std::shared_ptr<EVP_PKEY>> rsa_key(const Json& jwk) {
    auto n = member_bytes(jwk, "n");
    if (!n) return fail(n.error());
    auto e = member_bytes(jwk, "e");
    if (!e) return fail(e.error());
    // BN_bin2bn reads the bytes big-endian, as JWK members carry them.
    BnPtr bn_n(BN_bin2bn(bytes_of(*n), static_cast<int>(n->size()), nullptr));
    BnPtr bn_e(BN_bin2bn(bytes_of(*e), static_cast<int>(e->size()), nullptr));
    if (!bn_n || !bn_e) return fail("unusable key");
    // BN_num_bits counts from the highest set bit, so leading zero bytes in "n" do not make a
    // short modulus pass.
    if (BN_num_bits(bn_n.get()) < kMinRsaBits) return fail("RSA key shorter than 2048 bits");
    if (BN_num_bits(bn_n.get()) > kMaxRsaBits) return fail("RSA key longer than 8192 bits");
    // These few checks take the place of OpenSSL's full key check. The modulus and exponent must
    // be odd, and the exponent must not be 1 or exceed 64 bits. An exponent of 0 fails the oddness
    // test.
    if (!BN_is_odd(bn_n.get()) || !BN_is_odd(bn_e.get()) || BN_is_one(bn_e.get()) || BN_num_bits(bn_e.get()) > 64)
        return fail("unusable key");
    BuilderPtr builder(OSSL_PARAM_BLD_new());
    if (!builder || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, bn_n.get()) ||
        !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, bn_e.get()))
        return fail("unusable key");
    // RSA keys skip the point check; the size and exponent tests above are all they get.
    return key_from_params("RSA", builder.get(), false);
}

Result<std::shared_ptr<EVP_PKEY>> ed25519_key(const Json& jwk) {
    auto x = member_bytes(jwk, "x");
    if (!x) return fail(x.error());
    if (x->size() != 32) return fail("key with a malformed x");
    // An Ed25519 public key is its 32 raw bytes, loaded directly without a parameter builder.
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes_of(*x), x->size());
    if (!key) return fail("unusable key");
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

// PKCS#1 v1.5 and PSS names share a digest size. A null result means the name is no RSA algorithm,
// which fits also relies on.
const EVP_MD* rsa_digest(std::string_view alg) {
    if (alg == "RS256" || alg == "PS256") return EVP_sha256();
    if (alg == "RS384" || alg == "PS384") return EVP_sha384();
    if (alg == "RS512" || alg == "PS512") return EVP_sha512();
    return nullptr;
}

// JWS carries an ECDSA signature as r and s of fixed width; OpenSSL wants DER.
Result<std::string> ecdsa_der(std::string_view raw, std::size_t size) {
    // For ES256 the 64 decoded bytes split into r (first 32) and s (last 32).
    if (raw.size() != 2 * size) return fail("invalid signature");
    SigPtr sig(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(bytes_of(raw), static_cast<int>(size), nullptr);
    BIGNUM* s = BN_bin2bn(bytes_of(raw) + size, static_cast<int>(size), nullptr);
    // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds, so on failure they are
    // freed here; BN_free accepts null.
    if (!sig || !r || !s || !ECDSA_SIG_set0(sig.get(), r, s)) {
        BN_free(r);
        BN_free(s);
        return fail("invalid signature");
    }
    unsigned char* der = nullptr;
    // With `der` null, i2d_ECDSA_SIG allocates the buffer itself, which is why it is released with
    // OPENSSL_free.
    int length = i2d_ECDSA_SIG(sig.get(), &der);
    if (length <= 0) return fail("invalid signature");
    std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return out;
}

}  // namespace

Result<Jws> parse_jws(std::string_view compact) {
    auto first = compact.find('.');
    // The second dot is searched for only when a first one exists. A token needs exactly two dots,
    // so both "a.b" and "a.b.c.d" are refused.
    auto second = first == std::string_view::npos ? first : compact.find('.', first + 1);
    if (second == std::string_view::npos || compact.find('.', second + 1) != std::string_view::npos)
        return fail("not a compact JWS");
    auto header = base64url_decode(compact.substr(0, first));
    auto payload = base64url_decode(compact.substr(first + 1, second - first - 1));
    auto signature = base64url_decode(compact.substr(second + 1));
    if (!header || !payload || !signature) return fail("not a compact JWS");
    // A member given twice could be read one way here and another way elsewhere.
    auto header_json = parse_json_unique_members(*header);
    auto payload_json = parse_json_unique_members(*payload);
    if (!header_json || !header_json->is_object()) return fail("malformed JWS header");
    if (!payload_json || !payload_json->is_object()) return fail("malformed JWS payload");
    // The signing input is the received text up to the second dot, so the signature is checked
    // over the bytes as sent, never over re-encoded JSON.
    return Jws{std::move(*header_json), std::move(*payload_json), std::string(compact.substr(0, second)),
               std::move(*signature)};
}

Result<PublicKey> PublicKey::from_jwk(const Json& jwk) {
    if (!jwk.is_object()) return fail("key is not an object");
    PublicKey key;
    key.kty_ = string_member(jwk, "kty");
    key.crv_ = string_member(jwk, "crv");
    // Stays this failure when kty is none of the three known types.
    Result<std::shared_ptr<EVP_PKEY>> made = fail("unsupported key type");
    if (key.kty_ == "EC") {
        const Curve* curve = curve_named(key.crv_);
        if (!curve) return fail("unsupported curve");
        made = ec_key(jwk, *curve);
    } else if (key.kty_ == "RSA") {
        made = rsa_key(jwk);
    } else if (key.kty_ == "OKP") {
        if (key.crv_ != "Ed25519") return fail("unsupported curve");
        made = ed25519_key(jwk);
    }
    if (!made) return fail(made.error());
    key.key_ = std::move(*made);
    return key;
}

// An EC key fits only its curve's single algorithm, and an RSA key fits any RS or PS name with
// SHA-256/384/512. An OKP key fits only EdDSA, and from_jwk builds OKP keys for Ed25519 alone.
bool PublicKey::fits(std::string_view alg) const {
    if (kty_ == "EC") {
        const Curve* curve = curve_named(crv_);
        return curve && alg == curve->alg;
    }
    if (kty_ == "RSA") return rsa_digest(alg) != nullptr;
    return kty_ == "OKP" && alg == "EdDSA";
}

Result<void> PublicKey::verify(const Jws& jws, std::string_view alg) const {
    if (!key_ || !fits(alg)) return fail("algorithm does not fit the key");
    std::string signature = jws.signature;
    const EVP_MD* digest = nullptr;
    if (kty_ == "EC") {
        // `curve` is non-null here because fits already found the same curve.
        const Curve* curve = curve_named(crv_);
        auto der = ecdsa_der(jws.signature, curve->size);
        if (!der) return fail(der.error());
        signature = std::move(*der);
        // For Ed25519 the digest stays null, as EdDSA requires, and the check is a single
        // EVP_DigestVerify call.
        digest = curve->digest();
    } else if (kty_ == "RSA") {
        digest = rsa_digest(alg);
    }
    MdCtxPtr ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr;
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), &pctx, digest, nullptr, key_.get()) <= 0)
        return fail("invalid signature");
    // PS algorithms switch the RSA context to PSS padding with a salt as long as the digest.
    // `pctx` belongs to `ctx` and is not freed separately.
    if (alg.starts_with("PS") && (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) <= 0 ||
                                  EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) <= 0))
        return fail("invalid signature");
    // Only a return of 1 is a valid signature; 0 means a mismatch and negative values an error,
    // and both are refused.
    if (EVP_DigestVerify(ctx.get(), bytes_of(signature), signature.size(), bytes_of(jws.signing_input),
                         jws.signing_input.size()) != 1)
        return fail("invalid signature");
    return {};
}

Result<std::string> jwk_thumbprint(const Json& jwk) {
    if (!jwk.is_object()) return fail("key is not an object");
    std::string kty = string_member(jwk, "kty");
    std::vector<const char*> members;
    // Each list holds the key type's required members, already in lexicographic order.
    if (kty == "EC") members = {"crv", "kty", "x", "y"};
    else if (kty == "RSA") members = {"e", "kty", "n"};
    else if (kty == "OKP") members = {"crv", "kty", "x"};
    else return fail("unsupported key type");
    // Members in lexicographic order, no white space (RFC 7638 section 3).
    std::string text = "{";
    for (const char* name : members) {
        auto it = jwk.find(name);
        if (it == jwk.end() || !it->is_string()) return fail(std::string("key without ") + name);
        if (text.size() > 1) text += ',';
        // json_text quotes and escapes both name and value. An RSA key thus yields
        // {"e":"AQAB","kty":"RSA","n":"…"} with no spaces, and members outside the list are
        // ignored.
        text += json_text(Json(name)) + ":" + json_text(*it);
    }
    text += "}";
    return sha256_base64url(text);
}

std::string sha256_base64url(std::string_view text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    // One-shot SHA-256 into a 32-byte buffer, then base64url-encoded.
    SHA256(bytes_of(text), text.size(), digest);
    return base64url_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace kelvane::sync
