#pragma once
// One HTTP client per server loop, made on first use, so that each loop's
// outgoing connections stay on that loop's thread.
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "net/http_client.hpp"

namespace kelvane::sync {

class LoopClients {
public:
    explicit LoopClients(HttpClient::Options options = {}) : options_(std::move(options)) {}

    // From a loop's own thread.
    HttpClient& for_loop(const boost::asio::any_io_executor& loop) {
        std::lock_guard guard(lock_);
        auto& slot = clients_[std::this_thread::get_id()];
        if (!slot) slot = std::make_unique<HttpClient>(loop, options_);
        return *slot;
    }

private:
    HttpClient::Options options_;
    std::mutex lock_;
    std::map<std::thread::id, std::unique_ptr<HttpClient>> clients_;
};

}  // namespace kelvane::sync
