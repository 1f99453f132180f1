#pragma once
// The signing keys of each accepted issuer: found through its discovery
// document's "jwks_uri", kept, and fetched again when a token names a key the
// kept set lacks, at most once per pause, so that made-up key ids cannot make
// the gateway hammer an issuer.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "base/json.hpp"
#include "base/result.hpp"

namespace kelvane::sync {

class IssuerKeys {
public:
    using Clock = std::chrono::steady_clock;
    using Loop = boost::asio::any_io_executor;
    // Gets a document's text from the calling loop; `done` may be called on any thread.
    using Fetch =
        std::function<void(const Loop& loop, const std::string& url, std::function<void(Result<std::string>)> done)>;

    struct Options {
        std::chrono::seconds refetch_pause{30};
        std::chrono::seconds max_age{3600};  // kept sets are renewed after this
    };

    IssuerKeys(Fetch fetch, Options options);
    explicit IssuerKeys(Fetch fetch) : IssuerKeys(std::move(fetch), Options{}) {}

    // The issuer's JWKS "keys" array, holding `kid` if the issuer has it.
    // Callers asking while a fetch is under way wait for that one.
    void keys_for(const Loop& loop, const std::string& issuer, const std::optional<std::string>& kid,
                  std::function<void(Result<Json>)> done);

    // "{issuer}/.well-known/openid-configuration", one "/" between.
    static std::string discovery_url(const std::string& issuer);

private:
    struct Entry {
        std::optional<Json> keys;
        Clock::time_point fetched_at{};
        bool fetching = false;
        std::vector<std::function<void(Result<Json>)>> waiting;
    };
    void fetch_for(const Loop& loop, const std::string& issuer);
    void settle(const std::string& issuer, Result<Json> keys);
    static bool holds(const Json& keys, const std::string& kid);

    Fetch fetch_;
    Options options_;
    std::mutex lock_;
    std::map<std::string, Entry> entries_;
};

}  // namespace kelvane::sync
