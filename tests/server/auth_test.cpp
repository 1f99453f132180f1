#include "server/auth.hpp"

#include <openssl/hmac.h>

#include <gtest/gtest.h>

#include <functional>

#include "server/test_keys.hpp"

using namespace kelvane;
using namespace kelvane::sync;
using kelvane::testing::TestKey;

namespace {

constexpr const char* kIssuer = "http://127.0.0.1:3000/";
constexpr const char* kBase = "http://127.0.0.1:5984";
const AuthClock::time_point kNow = AuthClock::time_point(std::chrono::seconds(1'800'000'000));

double at(int offset_seconds) { return 1'800'000'000.0 + offset_seconds; }

const TestKey& issuer_key() {
    static const TestKey key = TestKey::ec("P-256");
    return key;
}
const TestKey& client_key() {
    static const TestKey key = TestKey::ec("P-256");
    return key;
}
const TestKey& stranger_key() {
    static const TestKey key = TestKey::ec("P-256");
    return key;
}

Json issuer_keys() {
    Json jwk = issuer_key().jwk();
    jwk["kid"] = "k1";
    jwk["use"] = "sig";
    return Json::array({jwk});
}

// One request as the web client sends it; each case changes one part.
struct Forge {
    std::string method = "GET";
    std::string path = "/db/u-1/_changes";
    Json token_header = {{"alg", "ES256"}, {"kid", "k1"}, {"typ", "at+jwt"}};
    Json token = {{"iss", kIssuer},
                  {"aud", Json::array({"solid", "client"})},
                  {"exp", at(300)},
                  {"iat", at(-10)},
                  {"webid", "http://127.0.0.1:3000/alice/profile/card#me"},
                  {"cnf", {{"jkt", *jwk_thumbprint(client_key().jwk())}}}};
    const TestKey* token_signer = &issuer_key();
    Json proof_header = {{"typ", "dpop+jwt"}, {"alg", "ES256"}, {"jwk", client_key().jwk()}};
    Json proof = {{"htm", "GET"}, {"htu", std::string(kBase) + "/db/u-1/_changes"}, {"iat", at(0)}, {"jti", "j-1"}};
    const TestKey* proof_signer = &client_key();
    bool with_ath = true;
    std::string scheme = "DPoP ";
    std::string raw_token;  // used as is when set

    HttpRequest request() const {
        std::string compact = raw_token.empty()
                                  ? token_signer->sign(token_header["alg"].get<std::string>(), token_header, token)
                                  : raw_token;
        Json claims = proof;
        if (with_ath && !claims.contains("ath")) claims["ath"] = sha256_base64url(compact);
        HttpRequest r;
        r.method = method;
        r.target = path + "?feed=longpoll";
        r.headers = {{"Authorization", scheme + compact},
                     {"DPoP", proof_signer->sign(proof_header["alg"].get<std::string>(), proof_header, claims)}};
        return r;
    }
};

std::expected<Identity, AuthFailure> check(Authenticator& auth, const Forge& forge, const Json& keys = issuer_keys()) {
    auto request = forge.request();
    auto inspected = auth.inspect(request, forge.path, kNow);
    if (!inspected) return std::unexpected(inspected.error());
    EXPECT_EQ(inspected->issuer, kIssuer);
    return auth.conclude(*inspected, keys, kNow);
}

Authenticator make() { return Authenticator(AuthSettings{{kIssuer}, std::string(kBase) + "/"}); }

std::string hs256_with_public_key(const Json& header, const Json& payload) {
    // The classic confusion: the verifier's public key used as an HMAC secret.
    std::string input = base64url_encode(json_text(header)) + "." + base64url_encode(json_text(payload));
    std::string secret = json_text(issuer_key().jwk());
    unsigned char mac[32];
    unsigned size = 0;
    HMAC(EVP_sha256(), secret.data(), int(secret.size()), reinterpret_cast<const unsigned char*>(input.data()),
         input.size(), mac, &size);
    return input + "." + base64url_encode(std::string_view(reinterpret_cast<char*>(mac), size));
}

TEST(Auth, AGoodTokenAndProofGiveTheWebId) {
    auto auth = make();
    auto identity = check(auth, Forge{});
    ASSERT_TRUE(identity) << identity.error().description;
    EXPECT_EQ(identity->webid, "http://127.0.0.1:3000/alice/profile/card#me");
    // Without a kid the issuer's keys are tried in turn.
    Forge no_kid;
    no_kid.token_header.erase("kid");
    no_kid.proof["jti"] = "j-2";
    EXPECT_TRUE(check(auth, no_kid));
    // A query on the proof's htu is ignored, as the request's own query is.
    Forge query;
    query.proof["htu"] = std::string(kBase) + "/db/u-1/_changes?feed=longpoll";
    query.proof["jti"] = "j-3";
    EXPECT_TRUE(check(auth, query));
}

TEST(Auth, EachFaultOfTokenOrProofIsRefused) {
    struct Case {
        const char* what;
        std::function<void(Forge&)> change;
        const char* error;
        const char* description;
    };
    const Case cases[] = {
        {"no DPoP scheme", [](Forge& f) { f.scheme = ""; }, "invalid_token", "a DPoP-bound token is required"},
        {"bearer scheme", [](Forge& f) { f.scheme = "Bearer "; }, "invalid_token", "a DPoP-bound token is required"},
        {"expired token", [](Forge& f) { f.token["exp"] = at(-61); }, "invalid_token", "token expired"},
        {"no exp", [](Forge& f) { f.token.erase("exp"); }, "invalid_token", "token expired"},
        {"not yet valid", [](Forge& f) { f.token["nbf"] = at(120); }, "invalid_token", "token not yet valid"},
        {"foreign issuer", [](Forge& f) { f.token["iss"] = "http://127.0.0.1:3001/"; }, "invalid_token",
         "issuer not accepted"},
        {"unknown kid", [](Forge& f) { f.token_header["kid"] = "k2"; }, "invalid_token",
         "token signature not verified"},
        {"signed by another key", [](Forge& f) { f.token_signer = &stranger_key(); }, "invalid_token",
         "token signature not verified"},
        {"alg none",
         [](Forge& f) {
             f.raw_token = base64url_encode(R"({"alg":"none"})") + "." + base64url_encode(json_text(f.token)) + ".";
         },
         "invalid_token", "unsupported alg"},
        {"HS256 with the public key",
         [](Forge& f) {
             f.token_header["alg"] = "HS256";
             f.raw_token = hs256_with_public_key(f.token_header, f.token);
         },
         "invalid_token", "unsupported alg"},
        {"wrong cnf", [](Forge& f) { f.token["cnf"]["jkt"] = *jwk_thumbprint(stranger_key().jwk()); }, "invalid_token",
         "token is not bound to the proof key"},
        {"no cnf", [](Forge& f) { f.token.erase("cnf"); }, "invalid_token", "token is not bound to the proof key"},
        {"audience without solid", [](Forge& f) { f.token["aud"] = "client"; }, "invalid_token",
         "audience is not solid"},
        {"no webid", [](Forge& f) { f.token.erase("webid"); }, "invalid_token", "no webid"},
        {"webid not a web address", [](Forge& f) { f.token["webid"] = "urn:x"; }, "invalid_token", "no webid"},
        {"wrong htm", [](Forge& f) { f.proof["htm"] = "POST"; }, "invalid_dpop_proof",
         "htm does not match the request"},
        {"wrong htu path", [](Forge& f) { f.proof["htu"] = std::string(kBase) + "/db/u-2/_changes"; },
         "invalid_dpop_proof", "htu does not match the request"},
        {"wrong htu host", [](Forge& f) { f.proof["htu"] = "http://localhost:5984/db/u-1/_changes"; },
         "invalid_dpop_proof", "htu does not match the request"},
        {"no ath", [](Forge& f) { f.with_ath = false; }, "invalid_dpop_proof", "no ath"},
        {"ath of another token", [](Forge& f) { f.proof["ath"] = sha256_base64url("other"); }, "invalid_dpop_proof",
         "ath does not match the token"},
        {"iat far in the past", [](Forge& f) { f.proof["iat"] = at(-301); }, "invalid_dpop_proof",
         "iat is outside the accepted window"},
        {"iat far ahead", [](Forge& f) { f.proof["iat"] = at(301); }, "invalid_dpop_proof",
         "iat is outside the accepted window"},
        {"iat as text", [](Forge& f) { f.proof["iat"] = "1800000000"; }, "invalid_dpop_proof",
         "iat is outside the accepted window"},
        {"no jti", [](Forge& f) { f.proof.erase("jti"); }, "invalid_dpop_proof", "no usable jti"},
        {"typ jwt", [](Forge& f) { f.proof_header["typ"] = "JWT"; }, "invalid_dpop_proof", "typ is not dpop+jwt"},
        {"proof alg none", [](Forge& f) { f.proof_header["alg"] = "none"; }, "invalid_dpop_proof", "unsupported alg"},
        {"proof signed by another key", [](Forge& f) { f.proof_signer = &stranger_key(); }, "invalid_dpop_proof",
         "invalid signature"},
        {"private key in the proof", [](Forge& f) { f.proof_header["jwk"]["d"] = "AAAA"; }, "invalid_dpop_proof",
         "jwk holds a private key"},
        {"no jwk", [](Forge& f) { f.proof_header.erase("jwk"); }, "invalid_dpop_proof", "no jwk"},
    };
    for (auto& c : cases) {
        auto auth = make();
        Forge forge;
        c.change(forge);
        auto result = check(auth, forge);
        if (result) {
            ADD_FAILURE() << c.what << ": accepted";
            continue;
        }
        EXPECT_EQ(result.error().error, c.error) << c.what;
        EXPECT_EQ(result.error().description, c.description) << c.what;
    }
}

TEST(Auth, MissingOrDoubledHeadersAreRefused) {
    auto auth = make();
    HttpRequest bare;
    bare.method = "GET";
    auto none = auth.inspect(bare, "/me", kNow);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().error, "");
    EXPECT_EQ(www_authenticate(none.error()),
              R"(DPoP algs="ES256 ES384 ES512 RS256 RS384 RS512 PS256 PS384 PS512 EdDSA")");

    Forge forge;
    auto doubled = forge.request();
    doubled.headers.push_back(doubled.headers[1]);
    auto two_proofs = auth.inspect(doubled, forge.path, kNow);
    ASSERT_FALSE(two_proofs);
    EXPECT_EQ(www_authenticate(two_proofs.error()),
              R"(DPoP error="invalid_dpop_proof", error_description="exactly one DPoP proof is required", )"
              R"(algs="ES256 ES384 ES512 RS256 RS384 RS512 PS256 PS384 PS512 EdDSA")");
}

TEST(Auth, AProofIdIsUsedUpOnlyByARequestThatPasses) {
    auto auth = make();
    Forge forge;
    // A failing request with the id does not burn it...
    Forge failing = forge;
    failing.token_signer = &stranger_key();
    EXPECT_FALSE(check(auth, failing));
    EXPECT_TRUE(check(auth, forge));
    // ...a passing one does, within the window.
    auto replay = check(auth, forge);
    ASSERT_FALSE(replay);
    EXPECT_EQ(replay.error().description, "jti was used before");
    // The same id from another key is another proof.
    Forge other = forge;
    other.proof_header["jwk"] = stranger_key().jwk();
    other.proof_signer = &stranger_key();
    other.token["cnf"]["jkt"] = *jwk_thumbprint(stranger_key().jwk());
    EXPECT_TRUE(check(auth, other));
}

TEST(ReplayCache, ForgetsIdsOnlyOnceTheirWindowHasPassedAndRefusesNewOnesWhenFull) {
    using Use = ReplayCache::Use;
    using std::chrono::seconds;
    ReplayCache cache(seconds(10), 3);
    auto t = kNow;
    EXPECT_EQ(cache.use("a", t), Use::First);
    EXPECT_EQ(cache.use("a", t + seconds(9)), Use::Again);
    EXPECT_EQ(cache.use("a", t + seconds(11)), Use::First);
    for (const char* id : {"b", "c"}) EXPECT_EQ(cache.use(id, t + seconds(12)), Use::First);
    // Full: a new id is refused, and every live one is still known.
    EXPECT_EQ(cache.use("d", t + seconds(12)), Use::Full);
    EXPECT_EQ(cache.until_room(t + seconds(12)), seconds(9));
    for (const char* id : {"a", "b", "c"}) EXPECT_EQ(cache.use(id, t + seconds(12)), Use::Again);
    EXPECT_EQ(cache.size(), 3u);
    // Room again once the oldest has aged out.
    EXPECT_EQ(cache.use("d", t + seconds(22)), Use::First);
    EXPECT_EQ(cache.use("b", t + seconds(22)), Use::Again);
}

TEST(Authenticator, AFullReplayCacheRefusesWithRetryAfterAndStillCatchesTheReplay) {
    AuthSettings settings{{kIssuer}, std::string(kBase) + "/"};
    settings.replay_cache = 2;
    Authenticator auth(settings);
    Forge first, second, third;
    second.proof["jti"] = "j-2";
    third.proof["jti"] = "j-3";
    ASSERT_TRUE(check(auth, first));
    ASSERT_TRUE(check(auth, second));
    auto refused = check(auth, third);
    ASSERT_FALSE(refused);
    EXPECT_GT(refused.error().retry_after.count(), 0);
    EXPECT_TRUE(auth.replay_cache_just_filled());
    EXPECT_FALSE(auth.replay_cache_just_filled());
    auto replayed = check(auth, first);
    ASSERT_FALSE(replayed);
    EXPECT_EQ(replayed.error().description, "jti was used before");
}

}  // namespace
