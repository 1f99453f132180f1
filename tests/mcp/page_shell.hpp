#pragma once
// A FakeShell with a main window whose "page" answers "mcp-request" events
// through the real mcp_reply command, from a thread of its own as the web view
// would. (The web view itself cannot run in these tests; the application tests
// cover it.)
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "call.hpp"
#include "fake_shell.hpp"
#include "mcp/mcp.hpp"

namespace kelvane::testing {

class PageShell : public FakeShell {
public:
    // Given an event's payload: the mcp_reply arguments, or nothing to stay silent.
    using Answer = std::function<std::optional<Json>(const Json& payload)>;

    // Answers {"method": <the message's method>} as the result.
    static std::optional<Json> echo_method(const Json& payload) {
        return Json{{"requestId", payload["requestId"]},
                    {"result", {{"method", payload["message"].value("method", Json())}}}};
    }

    PageShell() {
        WindowOptions main;
        main.label = std::string(kMainWindow);
        main.bridge = true;
        (void)create_window(main);
    }
    ~PageShell() override { stop(); }

    void serve(const CommandSurface& commands, Answer answer = echo_method) {
        stop();
        std::lock_guard g(lock_);
        stopping_ = false;
        page_ = std::thread([this, &commands, answer = std::move(answer)] {
            for (;;) {
                Json payload;
                {
                    std::unique_lock g(lock_);
                    changed_.wait(g, [&] { return stopping_ || !queue_.empty(); });
                    if (queue_.empty()) return;
                    payload = Json::parse(queue_.front());
                    queue_.pop_front();
                }
                if (auto args = answer(payload)) {
                    auto sent = call(commands, "mcp_reply", *args);
                    std::lock_guard g(lock_);
                    replies_.push_back(std::move(sent));
                }
            }
        });
    }

    void stop() {
        {
            std::lock_guard g(lock_);
            stopping_ = true;
            queue_.clear();
        }
        changed_.notify_all();
        if (page_.joinable()) page_.join();
    }

protected:
    // The worker thread stands in for the main thread: no window comes or goes
    // while a test runs.
    void run_on_main_impl(std::function<void()> work) override { work(); }

    void emit_impl(std::string_view window, std::string_view event, std::string_view payload) override {
        FakeShell::emit_impl(window, event, payload);
        if (event != kMcpRequestEvent) return;
        {
            std::lock_guard g(lock_);
            if (stopping_) return;
            queue_.emplace_back(payload);
        }
        changed_.notify_all();
    }

public:
    // What each mcp_reply call of the page answered.
    std::vector<Result<std::string>> replies() {
        std::lock_guard g(lock_);
        return replies_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;
    std::vector<Result<std::string>> replies_;
    bool stopping_ = true;
    std::thread page_;
};

}  // namespace kelvane::testing
