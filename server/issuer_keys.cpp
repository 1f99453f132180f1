/*
 * Serves each issuer's JWKS "keys" array from a per-issuer cache guarded by one mutex. keys_for
 * either answers at once from a kept set or queues its callback on the issuer's entry. Only the
 * caller that finds no fetch under way starts fetch_for, which reads the discovery document and
 * then its jwks_uri. settle then hands that one outcome to every queued callback after the lock is
 * released.
 */
#include "server/issuer_keys.hpp"

#include "base/json_parse.hpp"

namespace kelvane::sync {

IssuerKeys::IssuerKeys(Fetch fetch, Options options) : fetch_(std::move(fetch)), options_(options) {}

std::string IssuerKeys::discovery_url(const std::string& issuer) {
    return issuer + (issuer.ends_with('/') ? "" : "/") + ".well-known/openid-configuration";
}

bool IssuerKeys::holds(const Json& keys, const std::string& kid) {
    for (auto& key : keys)
        if (key.is_object() && key.contains("kid") && key["kid"] == kid) return true;
    return false;
}

void IssuerKeys::keys_for(const Loop& loop, const std::string& issuer, const std::optional<std::string>& kid,
                          std::function<void(Result<Json>)> done) {
    std::unique_lock guard(lock_);
    auto& entry = entries_[issuer];
    auto now = Clock::now();
    // An entry with a fetch under way is never answered from the cache, so its callers join the
    // queue even when the old set would serve.
    if (entry.keys && !entry.fetching) {
        bool fresh = now - entry.fetched_at < options_.max_age;
        bool has = !kid || holds(*entry.keys, *kid);
        bool may_refetch = now - entry.fetched_at >= options_.refetch_pause;
        // Example with the default options: a set fetched 10 s ago that lacks the asked kid is
        // still returned as it is, since 10 s is under the 30 s pause. The same request 40 s after
        // the fetch starts a new one instead.
        if (fresh && (has || !may_refetch)) {
            Json keys = *entry.keys;
            // The lock is dropped before `done` runs, so a callback may call keys_for again
            // without deadlocking on the same mutex.
            guard.unlock();
            return done(std::move(keys));
        }
    }
    entry.waiting.push_back(std::move(done));
    if (entry.fetching) return;
    entry.fetching = true;
    guard.unlock();
    fetch_for(loop, issuer);
}

void IssuerKeys::fetch_for(const Loop& loop, const std::string& issuer) {
    // Both callbacks capture `this`, so the object must outlive every fetch under way.
    fetch_(loop, discovery_url(issuer), [this, loop, issuer](Result<std::string> text) {
        if (!text) return settle(issuer, fail("discovery of " + issuer + ": " + text.error()));
        auto doc = parse_json(*text);
        if (!doc || !doc->is_object()) return settle(issuer, fail("discovery of " + issuer + ": not a JSON object"));
        // The discovery document must speak for the issuer it was asked about.
        if (!doc->contains("issuer") || (*doc)["issuer"] != issuer)
            return settle(issuer, fail("discovery of " + issuer + ": names another issuer"));
        if (!doc->contains("jwks_uri") || !(*doc)["jwks_uri"].is_string())
            return settle(issuer, fail("discovery of " + issuer + ": no jwks_uri"));
        std::string jwks_uri = (*doc)["jwks_uri"];
        fetch_(loop, jwks_uri, [this, issuer](Result<std::string> text) {
            if (!text) return settle(issuer, fail("keys of " + issuer + ": " + text.error()));
            auto jwks = parse_json(*text);
            if (!jwks || !jwks->is_object() || !jwks->contains("keys") || !(*jwks)["keys"].is_array())
                return settle(issuer, fail("keys of " + issuer + ": not a key set"));
            settle(issuer, std::move((*jwks)["keys"]));
        });
    });
}

void IssuerKeys::settle(const std::string& issuer, Result<Json> keys) {
    std::vector<std::function<void(Result<Json>)>> waiting;
    {
        std::lock_guard guard(lock_);
        auto& entry = entries_[issuer];
        entry.fetching = false;
        // A failed fetch keeps the old set for the next request, and counts
        // as an attempt, so that an issuer that is down is not asked again at once.
        entry.fetched_at = Clock::now();
        // On failure with an old set, the waiters receive the old set rather than the error; only
        // an issuer never fetched successfully yields the error.
        if (keys) entry.keys = *keys;
        else if (entry.keys) keys = *entry.keys;
        waiting.swap(entry.waiting);
    }
    // Callbacks run outside the lock and on whatever thread `fetch_` completed on.
    for (auto& done : waiting) done(keys);
}

}  // namespace kelvane::sync
