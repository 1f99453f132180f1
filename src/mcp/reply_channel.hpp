#pragma once
// A one-shot channel carrying the page's answer to the worker that waits for it.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "base/json.hpp"

namespace kelvane {

class ReplyChannel {
public:
    // False when the waiting side has gone (or a payload was already sent).
    bool send(Json payload) {
        std::lock_guard guard(lock_);
        if (closed_ || value_) return false;
        value_ = std::move(payload);
        ready_.notify_one();
        return true;
    }

    // Waits at most `limit`. Giving up closes the channel in the same step, so a
    // payload is either received here or refused to its sender, never lost.
    std::optional<Json> receive_for(std::chrono::steady_clock::duration limit) {
        std::unique_lock guard(lock_);
        ready_.wait_for(guard, limit, [&] { return value_.has_value() || closed_; });
        closed_ = true;
        return std::exchange(value_, std::nullopt);
    }

    // Wakes the waiting side with nothing; later sends fail.
    void close() {
        std::lock_guard guard(lock_);
        closed_ = true;
        ready_.notify_one();
    }

private:
    std::mutex lock_;
    std::condition_variable ready_;
    std::optional<Json> value_;
    bool closed_ = false;
};

}  // namespace kelvane
