/*
 * Checks a request carrying a DPoP-bound access token in two steps. inspect is const: it checks
 * the DPoP proof (signed by the key it carries, matching the method and URL, fresh, with a jti and
 * a token hash), then the token's claims, without the token's signature. It returns an Inspected
 * that holds the parsed token, its issuer and kid, and a replay key. conclude then checks the
 * token's signature against a key set the caller supplies, records the replay key, and returns the
 * Identity. The replay cache and two atomic flags are the only state that outlives a request, and
 * replay_cache_just_filled reads those flags.
 */
#include "server/auth.hpp"

#include <strings.h>

#include <algorithm>
#include <cmath>

namespace kelvane::sync {

namespace {

// A proof id longer than this is no random id; it would only fill the cache.
constexpr std::size_t kMaxJtiLength = 256;

// The two error codes become the error field of the DPoP challenge built by www_authenticate.
std::unexpected<AuthFailure> token_fault(std::string description) {
    return std::unexpected(AuthFailure{"invalid_token", std::move(description)});
}
std::unexpected<AuthFailure> proof_fault(std::string description) {
    return std::unexpected(AuthFailure{"invalid_dpop_proof", std::move(description)});
}

// The pointer points into object, so it stays valid only while that Json lives. It is null when
// the member is missing or is not a string.
const std::string* string_claim(const Json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// Integers come back as doubles, and infinite or NaN values count as missing.
std::optional<double> number_claim(const Json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    double value = it->get<double>();
    return std::isfinite(value) ? std::optional(value) : std::nullopt;
}

double seconds(AuthClock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

// A null alg, meaning missing or not a string, is refused. Matching is exact and case-sensitive,
// so "es256" fails.
bool accepted(const std::string* alg) {
    auto& all = accepted_algorithms();
    return alg && std::find(all.begin(), all.end(), *alg) != all.end();
}

// These are the JWK members that carry private or symmetric key material, and the presence of any
// one of them rejects the key.
bool has_private_members(const Json& jwk) {
    for (const char* name : {"d", "p", "q", "dp", "dq", "qi", "k", "oth"})
        if (jwk.contains(name)) return true;
    return false;
}

// aud may be a single string or an array, and any string element equal to "solid" is enough.
bool audience_has_solid(const Json& payload) {
    auto it = payload.find("aud");
    if (it == payload.end()) return false;
    if (it->is_string()) return *it == "solid";
    if (!it->is_array()) return false;
    return std::any_of(it->begin(), it->end(), [](const Json& a) { return a.is_string() && a == "solid"; });
}

bool is_web_address(const std::string& s) { return s.starts_with("https://") || s.starts_with("http://"); }

}  // namespace

// Built once on first call. Its order is also the order of the algs list in the challenge.
const std::vector<std::string>& accepted_algorithms() {
    static const std::vector<std::string> all = {"ES256", "ES384", "ES512", "RS256", "RS384",
                                                 "RS512", "PS256", "PS384", "PS512", "EdDSA"};
    return all;
}

// An empty error means no credentials were sent, which gives a bare challenge such as DPoP
// algs="ES256 ES384 …". Otherwise the error and description come first.
std::string www_authenticate(const AuthFailure& failure) {
    std::string algs;
    for (auto& alg : accepted_algorithms()) algs += (algs.empty() ? "" : " ") + alg;
    if (failure.error.empty()) return "DPoP algs=\"" + algs + "\"";
    return "DPoP error=\"" + failure.error + "\", error_description=\"" + failure.description + "\", algs=\"" + algs +
           "\"";
}

Authenticator::Authenticator(AuthSettings settings)
    : settings_(std::move(settings)), replays_(2 * settings_.proof_window, settings_.replay_cache) {
    while (!settings_.public_base.empty() && settings_.public_base.back() == '/') settings_.public_base.pop_back();
}

std::expected<Inspected, AuthFailure> Authenticator::inspect(const HttpRequest& request, std::string_view path,
                                                             AuthClock::time_point now) const {
    // With no header the failure has an empty error, which asks the client for credentials rather
    // than reporting a fault.
    auto authorizations = request.header_values("Authorization");
    if (authorizations.empty()) return std::unexpected(AuthFailure{"", "no credentials"});
    if (authorizations.size() != 1) return token_fault("more than one Authorization header");
    std::string_view authorization = authorizations.front();
    // The size check guarantees at least one character after "DPoP ". The scheme compares
    // case-insensitively, so "dpop abc" yields the token "abc".
    if (authorization.size() < 6 || strncasecmp(authorization.data(), "DPoP ", 5) != 0)
        return token_fault("a DPoP-bound token is required");
    std::string token(authorization.substr(5));
    auto proofs = request.header_values("DPoP");
    // Both a missing proof and several proofs are refused.
    if (proofs.size() != 1) return proof_fault("exactly one DPoP proof is required");

    // The proof: signed by the key it carries, made for this very request.
    auto proof = parse_jws(proofs.front());
    if (!proof) return proof_fault(proof.error());
    const std::string* typ = string_claim(proof->header, "typ");
    if (!typ || *typ != "dpop+jwt") return proof_fault("typ is not dpop+jwt");
    const std::string* proof_alg = string_claim(proof->header, "alg");
    if (!accepted(proof_alg)) return proof_fault("unsupported alg");
    auto jwk = proof->header.find("jwk");
    if (jwk == proof->header.end() || !jwk->is_object()) return proof_fault("no jwk");
    // Refused before any key is built from it.
    if (has_private_members(*jwk)) return proof_fault("jwk holds a private key");
    auto proof_key = PublicKey::from_jwk(*jwk);
    if (!proof_key) return proof_fault(proof_key.error());
    // Verifying with the proof's own key shows that the sender holds its private half.
    if (auto checked = proof_key->verify(*proof, *proof_alg); !checked) return proof_fault(checked.error());
    // The thumbprint is later compared with the token's cnf.jkt and becomes part of the replay
    // key.
    auto thumbprint = jwk_thumbprint(*jwk);
    if (!thumbprint) return proof_fault(thumbprint.error());

    const Json& claims = proof->payload;
    const std::string* htm = string_claim(claims, "htm");
    // Compared exactly with the request method, so "get" does not match "GET".
    if (!htm || *htm != request.method) return proof_fault("htm does not match the request");
    const std::string* htu = string_claim(claims, "htu");
    std::string_view htu_base = htu ? std::string_view(*htu) : std::string_view();
    htu_base = htu_base.substr(0, htu_base.find_first_of("?#"));
    if (!htu || htu_base != settings_.public_base + std::string(path))
        return proof_fault("htu does not match the request");
    auto iat = number_claim(claims, "iat");
    double window = static_cast<double>(settings_.proof_window.count());
    // With a 60 s window, an iat from now−60 to now+60 passes.
    if (!iat || std::abs(*iat - seconds(now)) > window) return proof_fault("iat is outside the accepted window");
    const std::string* jti = string_claim(claims, "jti");
    // The jti must be non-empty and at most kMaxJtiLength characters.
    if (!jti || jti->empty() || jti->size() > kMaxJtiLength) return proof_fault("no usable jti");
    const std::string* ath = string_claim(claims, "ath");
    if (!ath) return proof_fault("no ath");
    // The token text hashed here is exactly what followed "DPoP ", so any byte difference fails.
    if (*ath != sha256_base64url(token)) return proof_fault("ath does not match the token");

    // The token: from an accepted issuer, current, bound to the proof's key.
    auto parsed = parse_jws(token);
    // Only parsed here, with no signature check. conclude verifies it with the issuer's keys,
    // which the caller can look up from issuer and kid.
    if (!parsed) return token_fault(parsed.error());
    const std::string* alg = string_claim(parsed->header, "alg");
    if (!accepted(alg)) return token_fault("unsupported alg");
    const Json& payload = parsed->payload;
    const std::string* iss = string_claim(payload, "iss");
    // The issuer must be an exact string match with a configured issuer, trailing slash included.
    if (!iss || std::find(settings_.issuers.begin(), settings_.issuers.end(), *iss) == settings_.issuers.end())
        return token_fault("issuer not accepted");
    double leeway = static_cast<double>(settings_.leeway.count());
    auto exp = number_claim(payload, "exp");
    // A token counts as expired once exp + leeway <= now. With exp 1000 and leeway 5, it is
    // accepted while now < 1005.
    if (!exp || *exp + leeway <= seconds(now)) return token_fault("token expired");
    // nbf is optional, and leeway applies to it in the other direction.
    if (auto nbf = number_claim(payload, "nbf"); nbf && *nbf - leeway > seconds(now))
        return token_fault("token not yet valid");
    if (!audience_has_solid(payload)) return token_fault("audience is not solid");
    const std::string* webid = string_claim(payload, "webid");
    if (!webid || !is_web_address(*webid)) return token_fault("no webid");
    auto cnf = payload.find("cnf");
    const std::string* jkt = cnf != payload.end() && cnf->is_object() ? string_claim(*cnf, "jkt") : nullptr;
    // This binds the token to the proof: its cnf.jkt must equal the proof key's thumbprint.
    if (!jkt || *jkt != *thumbprint) return token_fault("token is not bound to the proof key");

    Inspected out;
    out.issuer = *iss;
    // Without a kid, conclude tries every usable key.
    if (const std::string* kid = string_claim(parsed->header, "kid")) out.kid = *kid;
    out.alg = *alg;
    out.token = std::move(*parsed);
    // Joining the thumbprint and the jti keeps equal jtis from different keys apart.
    out.replay_key = *thumbprint + " " + *jti;
    out.webid = *webid;
    return out;
}

std::expected<Identity, AuthFailure> Authenticator::conclude(const Inspected& inspected, const Json& keys,
                                                             AuthClock::time_point now) {
    bool verified = false;
    // A key set that is not an array leaves verified false.
    if (keys.is_array()) {
        for (auto& jwk : keys) {
            if (!jwk.is_object()) continue;
            const std::string* kid = string_claim(jwk, "kid");
            // The kid filter applies only when the token named a kid. In that case keys without a
            // kid are skipped.
            if (inspected.kid && (!kid || *kid != *inspected.kid)) continue;
            const std::string* use = string_claim(jwk, "use");
            // A key without use is allowed, and any other use than "sig" is skipped.
            if (use && *use != "sig") continue;
            auto key = PublicKey::from_jwk(jwk);
            // Keys that fail to parse or do not fit the algorithm are skipped rather than failing
            // the call. The first key that verifies ends the search.
            if (!key || !key->fits(inspected.alg)) continue;
            if (key->verify(inspected.token, inspected.alg)) {
                verified = true;
                break;
            }
        }
    }
    if (!verified) return token_fault("token signature not verified");
    // The replay key is recorded only after the signature checks out, so a rejected token takes no
    // cache slot.
    switch (replays_.use(inspected.replay_key, now)) {
        case ReplayCache::Use::Again:
            return proof_fault("jti was used before");
        // Gives an empty error with a retry time from until_room. The flag lets
        // replay_cache_just_filled report the condition.
        case ReplayCache::Use::Full:
            replays_full_ = true;
            return std::unexpected(
                AuthFailure{"", "too many requests to check for replays; try again shortly", replays_.until_room(now)});
        case ReplayCache::Use::First:
            break;
    }
    // The first success after a full spell clears both flags, so the next fill is reported again.
    if (replays_full_.exchange(false)) replays_full_told_ = false;
    return Identity{inspected.webid, inspected.issuer};
}

// Returns true only on the first call after the cache fills. Later calls return false until a
// successful conclude resets the flags.
bool Authenticator::replay_cache_just_filled() { return replays_full_.load() && !replays_full_told_.exchange(true); }

}  // namespace kelvane::sync
