// Checking a request's token and DPoP proof as the gateway does (inspect, then
// conclude with the issuer's key set), against the bare OpenSSL checks of the
// same two signatures in the same run. Each request has a proof of its own.
//   sync_auth_bench [REQUESTS] [ROUNDS]
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "server/auth.hpp"
#include "server/test_keys.hpp"

using namespace kelvane;
using namespace kelvane::sync;
using kelvane::testing::TestKey;
using Clock = std::chrono::steady_clock;

namespace {

// Used both as the only accepted issuer and as the token's iss. inspect compares these by exact
// string, trailing slash included.
constexpr const char* kIssuer = "http://127.0.0.1:3000/";
constexpr const char* kBase = "http://127.0.0.1:5985";
// inspect receives this path, and each proof's htu is kBase + kPath, which matches public_base +
// path.
constexpr const char* kPath = "/db/u-0123456789abcdef0123456789abcdef01234567/";

// Marked noreturn, so callers may dereference a result right after a failed check.
[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "sync_auth_bench: %s\n", what.c_str());
    std::exit(1);
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Takes the vector by value so that sorting leaves the caller's order intact. With 4 values it
// returns index 2, the upper middle. main refuses zero rounds, so the vector is never empty here.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A signature as OpenSSL's verifier takes it: JWS carries ECDSA as r || s, EVP wants DER.
std::string evp_signature(const std::string& jws_signature, bool ec) {
    // RSA signatures are already in the form EVP checks.
    if (!ec) return jws_signature;
    // A JWS ECDSA signature is r then s, each half the bytes. ES256's 64 bytes give 32 and 32,
    // read as big-endian numbers.
    auto half = int(jws_signature.size() / 2);
    auto raw = reinterpret_cast<const unsigned char*>(jws_signature.data());
    ECDSA_SIG* sig = ECDSA_SIG_new();
    // set0 takes ownership of both numbers, so freeing sig frees them too.
    ECDSA_SIG_set0(sig, BN_bin2bn(raw, half, nullptr), BN_bin2bn(raw + half, half, nullptr));
    unsigned char* der = nullptr;
    // With der null, i2d allocates the buffer, which OPENSSL_free releases below.
    int size = i2d_ECDSA_SIG(sig, &der);
    std::string out(reinterpret_cast<char*>(der), std::size_t(size));
    OPENSSL_free(der);
    ECDSA_SIG_free(sig);
    return out;
}

struct Signed {
    std::string input;      // "<header>.<payload>"
    std::string signature;  // as EVP checks it
};

// The signing input is everything before the last dot, and the base64url text after it is the
// signature.
Signed split(const std::string& compact, bool ec) {
    auto dot = compact.rfind('.');
    auto sig = base64url_decode(compact.substr(dot + 1));
    if (!sig) die("bad signature text");
    return {compact.substr(0, dot), evp_signature(*sig, ec)};
}

// SHA-256 is the digest for both ES256 and RS256, the only algorithms this bench runs. Only a
// result of 1 counts, so both mismatch (0) and error (negative) give false.
bool evp_verify(EVP_PKEY* key, const Signed& s) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) <= 0) return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(s.signature.data()), s.signature.size(),
                            reinterpret_cast<const unsigned char*>(s.input.data()), s.input.size()) == 1;
}

// Averages for one round, divided by the request count.
struct Figures {
    double inspect = 0, conclude = 0, bare = 0;  // µs per request
};

// One round: every request through a fresh authenticator, then the bare checks of the same signatures.
Figures round(const std::vector<HttpRequest>& requests, const Json& keys, const TestKey& client, const TestKey& issuer,
              const Signed& token) {
    // A fresh authenticator each round is needed because every round replays the same jtis, which
    // a reused one would refuse as used before. One spare slot keeps the cache from reporting
    // Full.
    AuthSettings settings{{kIssuer}, kBase};
    settings.replay_cache = requests.size() + 1;
    Authenticator auth(settings);
    Clock::duration inspecting{}, concluding{};
    // One time for the whole round. The proofs' iat was set at setup, so all rounds must finish
    // within the proof window.
    auto now = AuthClock::now();
    for (auto& request : requests) {
        auto t0 = Clock::now();
        auto inspected = auth.inspect(request, kPath, now);
        auto t1 = Clock::now();
        if (!inspected) die("refused: " + inspected.error().description);
        auto who = auth.conclude(*inspected, keys, now);
        auto t2 = Clock::now();
        if (!who) die("refused: " + who.error().description);
        inspecting += t1 - t0;
        concluding += t2 - t1;
    }
    // Proofs are split before the clock starts, so the bare time covers only signature checks.
    // Proofs are always ES256, hence true.
    std::vector<Signed> proofs;
    proofs.reserve(requests.size());
    for (auto& request : requests) proofs.push_back(split(std::string(request.header_values("DPoP").front()), true));
    auto t0 = Clock::now();
    // Two checks per request, the request's proof and the shared token, match the two signatures
    // the authenticator checks.
    for (auto& proof : proofs)
        if (!evp_verify(client.evp(), proof) || !evp_verify(issuer.evp(), token)) die("bare check failed");
    auto bare = Clock::now() - t0;
    double n = double(requests.size());
    return {micros(inspecting) / n, micros(concluding) / n, micros(bare) / n};
}

// A key from its JWK, as both steps make one per request.
double from_jwk_micros(const Json& jwk, int times) {
    auto t0 = Clock::now();
    for (int i = 0; i < times; ++i)
        if (!PublicKey::from_jwk(jwk)) die("key from JWK");
    return micros(Clock::now() - t0) / times;
}

// Builds one token for the given issuer key and algorithm, plus count requests, each with its own
// proof, then times rounds.
void run(const char* alg, const TestKey& issuer, std::size_t count, int rounds) {
    // Only ES algorithms need the r||s to DER conversion for the token's signature.
    bool issuer_ec = std::string(alg).starts_with("ES");
    // The client key is always P-256, so proofs are ES256 whatever the token's algorithm.
    TestKey client = TestKey::ec("P-256");
    // kid "k1" matches the token header's kid, and use "sig" keeps conclude from skipping the key.
    Json published = issuer.jwk();
    published["kid"] = "k1";
    published["use"] = "sig";
    published["alg"] = alg;
    Json keys = Json::array({published});

    // Seconds since AuthClock's epoch, the same scale inspect compares iat and exp on.
    double now = std::chrono::duration<double>(AuthClock::now().time_since_epoch()).count();
    // These claims meet each check in inspect: an accepted iss, "solid" in aud, exp an hour ahead,
    // an http webid, and cnf.jkt equal to the client key's thumbprint.
    std::string token = issuer.sign(alg, {{"alg", alg}, {"kid", "k1"}, {"typ", "at+jwt"}},
                                    {{"iss", kIssuer},
                                     {"aud", Json::array({"solid", "bench-client"})},
                                     {"iat", now},
                                     {"exp", now + 3600},
                                     {"webid", "http://127.0.0.1:3000/bench/profile/card#me"},
                                     {"cnf", {{"jkt", *jwk_thumbprint(client.jwk())}}}});
    // The token is the same for all requests, so its hash is computed once and carried by every
    // proof.
    std::string ath = sha256_base64url(token);
    Json proof_header = {{"typ", "dpop+jwt"}, {"alg", "ES256"}, {"jwk", client.jwk()}};
    std::vector<HttpRequest> requests(count);
    // Proofs differ only in jti, so each request has its own replay key.
    for (std::size_t i = 0; i < count; ++i) {
        Json claims = {{"htm", "GET"},
                       {"htu", std::string(kBase) + kPath},
                       {"iat", now},
                       {"jti", "jti-" + std::to_string(i)},
                       {"ath", ath}};
        requests[i].method = "GET";
        requests[i].target = kPath;
        requests[i].headers = {{"Authorization", "DPoP " + token},
                               {"DPoP", client.sign("ES256", proof_header, claims)}};
    }
    // Split once, since every bare check reuses the token's signature.
    Signed token_signed = split(token, issuer_ec);

    std::vector<double> inspect, conclude, bare, ratio;
    for (int r = 0; r < rounds; ++r) {
        auto f = round(requests, keys, client, issuer, token_signed);
        inspect.push_back(f.inspect);
        conclude.push_back(f.conclude);
        bare.push_back(f.bare);
        // This is a ratio per round whose median is printed, which can differ from the ratio of
        // the medians.
        ratio.push_back((f.inspect + f.conclude) / f.bare);
    }
    std::printf(
        "%s token, ES256 proof, %zu requests x %d rounds (medians): inspect %.1f us + conclude %.1f us = %.1f us "
        "per request; bare EVP checks of both signatures %.1f us; ratio %.2fx\n",
        alg, count, rounds, median(inspect), median(conclude), median(inspect) + median(conclude), median(bare),
        median(ratio));
    // Each figure is an average of 200 conversions.
    std::printf("  of which a key from its JWK: issuer's %.1f us, proof's %.1f us\n", from_jwk_micros(published, 200),
                from_jwk_micros(client.jwk(), 200));
}

}  // namespace

int main(int argc, char** argv) {
    // Defaults to 2000 requests and 3 rounds. A non-numeric argument parses as 0 and reaches the
    // usage message.
    std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (count == 0 || rounds <= 0) die("usage: sync_auth_bench [REQUESTS] [ROUNDS]");
    // RSA-2048 runs first, then ES256 with P-256.
    run("RS256", TestKey::rsa(2048), count, rounds);
    run("ES256", TestKey::ec("P-256"), count, rounds);
    return 0;
}
