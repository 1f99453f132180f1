#pragma once
// The DPoP proof ids seen lately. A proof is only accepted inside its time
// window, so an id needs remembering only until that window has passed; when
// more ids than the cap arrive inside one window, the oldest are forgotten
// first and the cache refuses nothing it has not seen.
#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kelvane::sync {

class ReplayCache {
public:
    using Clock = std::chrono::system_clock;

    ReplayCache(std::chrono::seconds keep, std::size_t cap) : keep_(keep), cap_(cap) {}

    // True when `id` was not seen within the time kept; it is then remembered.
    bool first_use(const std::string& id, Clock::time_point now);

    std::size_t size() const;

private:
    struct Seen {
        std::string id;
        Clock::time_point at;
    };
    void forget_until(Clock::time_point cutoff);

    std::chrono::seconds keep_;
    std::size_t cap_;
    mutable std::mutex lock_;
    std::deque<Seen> order_;  // oldest first
    std::unordered_map<std::string, Clock::time_point> seen_;
};

}  // namespace kelvane::sync
