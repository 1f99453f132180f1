#pragma once
// The DPoP proof ids seen lately. A proof is only accepted inside its time
// window, so an id needs remembering only until that window has passed, and
// never less: forgetting a live id would let its proof be replayed. When the
// cache is full, new ids are refused until the oldest ones have aged out.
#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_set>

namespace kelvane::sync {

class ReplayCache {
public:
    using Clock = std::chrono::system_clock;

    ReplayCache(std::chrono::seconds keep, std::size_t cap) : keep_(keep), cap_(cap) {}

    enum class Use {
        First,  // not seen within the time kept; now remembered
        Again,  // seen: a replay
        Full,   // not seen, but there is no room to remember it
    };
    Use use(const std::string& id, Clock::time_point now);

    // While full: how long until the oldest id is forgotten (at least 1 s).
    std::chrono::seconds until_room(Clock::time_point now) const;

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
    std::unordered_set<std::string> seen_;
};

}  // namespace kelvane::sync
