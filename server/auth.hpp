#pragma once
// Who is asking: a DPoP-bound Solid-OIDC access token and its proof, checked
// as RFC 9449 and Solid-OIDC require. Checking runs in two steps because the
// issuer's keys may have to be fetched in between: `inspect` does everything
// that needs no key and names the issuer and key id; `conclude` finishes with
// the issuer's key set.
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "net/http_server.hpp"
#include "server/jose.hpp"
#include "server/replay_cache.hpp"

namespace kelvane::sync {

struct AuthSettings {
    std::vector<std::string> issuers;  // accepted "iss" values, exactly
    std::string public_base;           // "https://sync.example" (no trailing "/"): what "htu" is built from
    // How far a proof's "iat" may be from now, either way; also how long its
    // "jti" is remembered.
    std::chrono::seconds proof_window{300};
    // Clock difference tolerated for the token's "exp" and "nbf".
    std::chrono::seconds leeway{60};
    // Proof ids remembered at most; when that many arrived within one window,
    // further requests are refused for a while (503) rather than any id forgotten.
    std::size_t replay_cache = 100'000;
};

// Why a request is refused: answered as 401 with
// `WWW-Authenticate: DPoP error="<error>", error_description="<description>"`.
struct AuthFailure {
    std::string error;        // "invalid_token", "invalid_dpop_proof"; empty when no credentials came
    std::string description;  // plain words, no quotes
    // Set when the request could not be checked for now: answered 503 with
    // this Retry-After instead of 401.
    std::chrono::seconds retry_after{0};
};

std::string www_authenticate(const AuthFailure& failure);

struct Identity {
    std::string webid;
    std::string issuer;
};

// After the first step: the parts that still need the issuer's key.
struct Inspected {
    std::string issuer;
    std::optional<std::string> kid;
    std::string alg;
    Jws token;
    std::string replay_key;  // the proof key's thumbprint and its "jti"
    std::string webid;
};

using AuthClock = std::chrono::system_clock;

class Authenticator {
public:
    explicit Authenticator(AuthSettings settings);

    const AuthSettings& settings() const { return settings_; }

    // `path` is the request target without its query.
    std::expected<Inspected, AuthFailure> inspect(const HttpRequest& request, std::string_view path,
                                                  AuthClock::time_point now) const;

    // `keys` is the issuer's JWKS "keys" array. A proof id is used up only here,
    // once everything else has passed.
    std::expected<Identity, AuthFailure> conclude(const Inspected& inspected, const Json& keys,
                                                  AuthClock::time_point now);

    // True once, when the replay cache has just filled up (for a log line).
    bool replay_cache_just_filled();

private:
    AuthSettings settings_;
    ReplayCache replays_;
    std::atomic<bool> replays_full_ = false;
    std::atomic<bool> replays_full_told_ = false;
};

// Signature algorithms accepted for tokens and proofs (asymmetric only).
const std::vector<std::string>& accepted_algorithms();

}  // namespace kelvane::sync
