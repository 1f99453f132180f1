#include "server/replay_cache.hpp"

namespace kelvane::sync {

bool ReplayCache::first_use(const std::string& id, Clock::time_point now) {
    std::lock_guard guard(lock_);
    forget_until(now - keep_);
    if (seen_.contains(id)) return false;
    if (order_.size() >= cap_) {
        seen_.erase(order_.front().id);
        order_.pop_front();
    }
    seen_.emplace(id, now);
    order_.push_back({id, now});
    return true;
}

std::size_t ReplayCache::size() const {
    std::lock_guard guard(lock_);
    return order_.size();
}

void ReplayCache::forget_until(Clock::time_point cutoff) {
    // Clocks may step back; entries are in arrival order, so stop at the first
    // one still young enough.
    while (!order_.empty() && order_.front().at < cutoff) {
        seen_.erase(order_.front().id);
        order_.pop_front();
    }
}

}  // namespace kelvane::sync
