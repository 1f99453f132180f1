/*
 * Accepts each id once within the keep window. A set answers lookups, and a deque in arrival order
 * drives expiry, both under one mutex. New ids are refused once the cap is reached, and until_room
 * tells how long until the oldest entry expires.
 */
#include "server/replay_cache.hpp"

#include <algorithm>

namespace kelvane::sync {

ReplayCache::Use ReplayCache::use(const std::string& id, Clock::time_point now) {
    std::lock_guard guard(lock_);
    // Expiring first means the duplicate test and the cap both reflect `now`.
    forget_until(now - keep_);
    if (seen_.contains(id)) return Use::Again;
    // A repeated id is reported as Again even when the cache is full. A new id refused as Full is
    // not recorded.
    if (order_.size() >= cap_) return Use::Full;
    seen_.insert(id);
    order_.push_back({id, now});
    return Use::First;
}

std::chrono::seconds ReplayCache::until_room(Clock::time_point now) const {
    std::lock_guard guard(lock_);
    if (order_.empty()) return std::chrono::seconds(1);
    // Example with a 300 s keep: the oldest entry was seen 299.2 s ago, and the 0.8 s left rounds
    // up to 1 s. The result is never below 1 s.
    auto left = std::chrono::ceil<std::chrono::seconds>(order_.front().at + keep_ - now);
    return std::max(left, std::chrono::seconds(1));
}

std::size_t ReplayCache::size() const {
    std::lock_guard guard(lock_);
    return order_.size();
}

void ReplayCache::forget_until(Clock::time_point cutoff) {
    // Clocks may step back; entries are in arrival order, so stop at the first
    // one still young enough.
    while (!order_.empty() && order_.front().at < cutoff) {
        // Each id appears once in `order_`, since use refuses ids already seen, so erasing it from
        // `seen_` cannot drop a younger entry.
        seen_.erase(order_.front().id);
        order_.pop_front();
    }
}

}  // namespace kelvane::sync
