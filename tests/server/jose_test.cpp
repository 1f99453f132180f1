/*
 * Tests the JWS and JWK routines against keys generated at run time by TestKey. Signatures made by
 * TestKey::sign are parsed with parse_jws and checked by a PublicKey built from the same key's
 * public JWK, so each test covers the path from signing to verification. Other cases check which
 * algorithms a key accepts and which JWK members from_jwk refuses, with which error text. They
 * also check how thumbprints depend on the key members, which compact serialisations parse, and
 * the base64url SHA-256 helper. The two shared keys are function-local statics, made on first call
 * and reused by every later test.
 */
#include "server/jose.hpp"

#include <gtest/gtest.h>

#include "server/test_keys.hpp"

using namespace kelvane;
using namespace kelvane::sync;
using kelvane::testing::TestKey;

namespace {

// Built on the first call only, so every test that uses it sees the same P-256 key pair.
const TestKey& p256() {
    static const TestKey key = TestKey::ec("P-256");
    return key;
}
const TestKey& rsa() {
    static const TestKey key = TestKey::rsa();
    return key;
}

// The payload most tests sign; comparing a parsed payload to it checks that the JSON survives the
// base64url round trip.
const Json kPayload = {{"sub", "alice"}, {"n", 1}};

// For each algorithm, three checks must hold: the key's own signature verifies, a one-bit change
// to the signing input fails with "invalid signature", and a well-formed signature from a second
// key of the same kind is refused.
TEST(Jose, EachAlgorithmVerifiesItsOwnSignatureOnly) {
    struct Case {
        const char* alg;
        const TestKey* key;
        const TestKey* other;  // of the same kind
    };
    // Second keys for each curve and kind, built once. Every RSA algorithm, RS and PS alike,
    // reuses the shared 2048-bit key.
    static const TestKey p256b = TestKey::ec("P-256"), p384 = TestKey::ec("P-384"), p384b = TestKey::ec("P-384"),
                         p521 = TestKey::ec("P-521"), p521b = TestKey::ec("P-521"), rsab = TestKey::rsa(),
                         ed = TestKey::ed25519(), edb = TestKey::ed25519();
    const Case cases[] = {{"ES256", &p256(), &p256b}, {"ES384", &p384, &p384b}, {"ES512", &p521, &p521b},
                          {"RS256", &rsa(), &rsab},   {"RS512", &rsa(), &rsab}, {"PS256", &rsa(), &rsab},
                          {"PS384", &rsa(), &rsab},   {"EdDSA", &ed, &edb}};
    for (auto& c : cases) {
        auto jws = parse_jws(c.key->sign(c.alg, {{"alg", c.alg}}, kPayload));
        ASSERT_TRUE(jws) << c.alg << ": " << jws.error();
        EXPECT_EQ(jws->payload, kPayload);
        // The verifier is built from the public JWK alone, not from the key pair.
        auto key = PublicKey::from_jwk(c.key->jwk());
        ASSERT_TRUE(key) << c.alg << ": " << key.error();
        EXPECT_TRUE(key->verify(*jws, c.alg)) << c.alg;

        auto altered = *jws;
        // Flips the low bit of the last byte of the signing input and leaves the signature as it
        // was, so the signature no longer matches its input.
        altered.signing_input.back() ^= 1;
        EXPECT_EQ(key->verify(altered, c.alg).error(), "invalid signature") << c.alg;
        // Same algorithm and payload, signed by the other key of the same kind.
        auto foreign = parse_jws(c.other->sign(c.alg, {{"alg", c.alg}}, kPayload));
        EXPECT_FALSE(key->verify(*foreign, c.alg)) << c.alg << " accepted another key's signature";
    }
}

// A P-256 key must refuse every algorithm but ES256, including the empty name. verify reports that
// refusal text, not a signature error.
TEST(Jose, AnAlgorithmThatDoesNotFitTheKeyIsRefused) {
    auto ec = PublicKey::from_jwk(p256().jwk());
    auto rs = PublicKey::from_jwk(rsa().jwk());
    ASSERT_TRUE(ec && rs);
    auto jws = parse_jws(p256().sign("ES256", {{"alg", "ES256"}}, kPayload));
    // "none", a shared-secret algorithm keyed with public bytes, another curve's
    // algorithm and an RSA one: none may pass with an EC key.
    for (const char* alg : {"none", "HS256", "ES384", "RS256", "PS256", "EdDSA", ""}) {
        EXPECT_FALSE(ec->fits(alg)) << alg;
        EXPECT_EQ(ec->verify(*jws, alg).error(), "algorithm does not fit the key") << alg;
    }
    // An RSA key refuses non-RSA names, yet fits accepts RS384 even though no test signs with it.
    for (const char* alg : {"none", "HS256", "ES256", "EdDSA"}) EXPECT_FALSE(rs->fits(alg)) << alg;
    EXPECT_TRUE(rs->fits("RS384"));
}

TEST(Jose, KeysAreReadFromPublicMembersAndCheckedOnTheCurve) {
    Json ec = p256().jwk();
    Json off_curve = ec;
    // The off-curve y keeps its 32-byte length with only the last bit flipped, so only a curve
    // check can refuse it, and the table expects "unusable key".
    std::string y = *base64url_decode(ec["y"].get<std::string>());
    y.back() ^= 1;
    off_curve["y"] = base64url_encode(y);
    Json short_x = ec;
    // 31 bytes is one short of a P-256 coordinate, so this is refused as a malformed point rather
    // than as a point off the curve.
    short_x["x"] = base64url_encode(std::string(31, 'a'));
    Json weak_rsa = TestKey::rsa(1024).jwk();
    auto rsa_with = [](const char* member, const std::string& bytes) {
        Json jwk = rsa().jwk();
        jwk[member] = base64url_encode(bytes);
        return jwk;
    };
    // 1100 bytes is 8800 bits, past the 8192-bit limit the table expects.
    std::string huge_modulus(1100, '\xff');
    struct Case {
        const char* what;
        Json jwk;
        const char* error;  // nullptr: accepted
    };
    // The RSA parity cases keep their lengths in range. The even modulus is 256 bytes of 0xfe,
    // which is exactly 2048 bits with an even last byte, and the even exponent is 0x010000, so
    // only a structural check can refuse them.
    const Case cases[] = {
        {"EC P-256", ec, nullptr},
        {"RSA 2048", rsa().jwk(), nullptr},
        {"Ed25519", TestKey::ed25519().jwk(), nullptr},
        {"point off the curve", off_curve, "unusable key"},
        {"short coordinate", short_x, "key with a malformed point"},
        {"no y", Json{{"kty", "EC"}, {"crv", "P-256"}, {"x", ec["x"]}}, "key without y"},
        {"x not base64url", Json{{"kty", "EC"}, {"crv", "P-256"}, {"x", "a+b/"}, {"y", ec["y"]}},
         "key with a malformed x"},
        {"unknown curve", Json{{"kty", "EC"}, {"crv", "P-192"}}, "unsupported curve"},
        {"RSA 1024", weak_rsa, "RSA key shorter than 2048 bits"},
        {"RSA 8800", rsa_with("n", huge_modulus), "RSA key longer than 8192 bits"},
        {"RSA even exponent", rsa_with("e", std::string("\x01\x00\x00", 3)), "unusable key"},
        {"RSA exponent 1", rsa_with("e", "\x01"), "unusable key"},
        {"RSA even modulus", rsa_with("n", std::string(256, '\xfe')), "unusable key"},
        {"symmetric", Json{{"kty", "oct"}, {"k", "c2VjcmV0"}}, "unsupported key type"},
        {"not an object", Json::array(), "key is not an object"},
    };
    for (auto& c : cases) {
        auto key = PublicKey::from_jwk(c.jwk);
        // A key that is wrongly accepted compares as the text "accepted", so the test never reads
        // an error from a success.
        if (c.error) EXPECT_EQ(key ? std::string("accepted") : key.error(), c.error) << c.what;
        else EXPECT_TRUE(key) << c.what << ": " << key.error();
    }
}

TEST(Jose, ThumbprintsFollowTheKeyMembersOnly) {
    // The example of RFC 7638 section 3.1.
    Json example = {{"kty", "RSA"},
                    {"n",
                     "0vx7agoebGcQSuuPiLJXZptN9nndrQmbXEps2aiAFbWhM78LhWx4cbbfAAtVT86zwu1RK7aPFFxuhDR1L6tSoc_"
                     "BJECPebWKRXjBZCiFV4n3oknjhMstn64tZ_2W-5JsGY4Hc5n9yBXArwl93lqt7_RN5w6Cf0h4QyQ5v-65YGjQR0_"
                     "FDW2QvzqY368QQMicAtaSqzs8KJZgnYb9c7d0zgdAZHzu6qMQvRL5hajrn1n91CbOpbISD08qNLyrdkt-"
                     "bFTWhAI4vMQFh6WeZu0fM4lFd2NcRwr3XPksINHaQ-G_xBniIqbw0Ls1jF44-csFCur-kEgU8awapJzKnqDKgw"},
                    {"e", "AQAB"},
                    {"alg", "RS256"},
                    {"kid", "2011-04-29"}};
    EXPECT_EQ(*jwk_thumbprint(example), "NzbLsXh8uDCcd-6MNwXF4W_7noWXFZAfHkxZsRGC9Xs");
    // Optional members and their order do not change it; a key member does.
    Json ec = p256().jwk();
    Json dressed = {{"y", ec["y"]}, {"use", "sig"}, {"x", ec["x"]}, {"crv", "P-256"}, {"kty", "EC"}};
    EXPECT_EQ(*jwk_thumbprint(ec), *jwk_thumbprint(dressed));
    // A freshly generated P-256 key has a different x and y, so its thumbprint must differ.
    EXPECT_NE(*jwk_thumbprint(ec), *jwk_thumbprint(TestKey::ec("P-256").jwk()));
    // A thumbprint needs every required member, and a missing y gives the same error text that
    // from_jwk uses.
    EXPECT_EQ(jwk_thumbprint(Json{{"kty", "EC"}, {"crv", "P-256"}, {"x", "AA"}}).error(), "key without y");
}

// Each text either parses or fails with the exact error shown. Several cases use "AA" as a short
// base64url signature, since parsing checks only its form.
TEST(Jose, OnlyWellFormedCompactSerialisationsParse) {
    std::string good = p256().sign("ES256", {{"alg", "ES256"}}, kPayload);
    std::string h = base64url_encode(R"({"alg":"ES256"})"), p = base64url_encode(R"({"a":1})");
    struct Case {
        std::string text;
        const char* error;  // nullptr: parses
    };
    // Two segments or four are not compact, and a "=" in the header segment is refused too, so
    // only unpadded base64url passes. A header that is not an object, or that repeats "alg",
    // counts as malformed even though it decodes.
    const Case cases[] = {
        {good, nullptr},
        {h + "." + p + ".", nullptr},  // empty signature: parses, never verifies
        {h + "." + p, "not a compact JWS"},
        {h + "." + p + ".AA.AA", "not a compact JWS"},
        {h + "=." + p + ".AA", "not a compact JWS"},
        {base64url_encode("[1]") + "." + p + ".AA", "malformed JWS header"},
        {base64url_encode(R"({"alg":"ES256","alg":"none"})") + "." + p + ".AA", "malformed JWS header"},
        {h + "." + base64url_encode("not json") + ".AA", "malformed JWS payload"},
    };
    for (auto& c : cases) {
        auto jws = parse_jws(c.text);
        if (c.error) EXPECT_EQ(jws ? std::string("parsed") : jws.error(), c.error) << c.text;
        else EXPECT_TRUE(jws) << c.text << ": " << jws.error();
    }
}

// The helper returns the unpadded base64url form of the SHA-256 digest of its input.
TEST(Jose, AccessTokenHashIsTheBase64UrlSha256) {
    // SHA-256("abc"), from FIPS 180-2.
    EXPECT_EQ(sha256_base64url("abc"), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
}

}  // namespace
