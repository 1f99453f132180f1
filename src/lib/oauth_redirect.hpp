#pragma once
// One-shot loopback listeners that catch the browser's sign-in redirect and
// hand its URL to the page.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "net/http_server.hpp"
#include "shell/shell.hpp"

namespace kelvane {

inline constexpr std::string_view kOAuthUrlEvent = "oauth://url";
inline constexpr std::string_view kOAuthInvalidUrlEvent = "oauth://invalid-url";
// Payload: the port of the listener that gave up waiting.
inline constexpr std::string_view kOAuthTimeoutEvent = "oauth://timeout";
inline constexpr std::string_view kReturnToApp = "Please return to the app.";
// How long a listener waits for the browser before it closes.
inline constexpr std::chrono::milliseconds kOAuthRedirectTimeout = std::chrono::minutes(10);

// A listener answers only the browser's redirect: a GET of "/" (the redirect
// URI's path, query aside) naming this listener as its Host, and, when the
// browser says what it fetched, fetched as a document. Anything else gets
// 404 and the listener waits on. After `timeout` without a redirect it closes
// and sends kOAuthTimeoutEvent.
class OAuthRedirects {
public:
    explicit OAuthRedirects(Shell& shell, std::chrono::milliseconds timeout = kOAuthRedirectTimeout)
        : shell_(shell), timeout_(timeout) {}
    ~OAuthRedirects();
    OAuthRedirects(const OAuthRedirects&) = delete;
    OAuthRedirects& operator=(const OAuthRedirects&) = delete;

    // Starts a listener on a free loopback port and answers the port.
    Result<std::uint16_t> start();
    // Stops the listener on `port`; unknown ports are ignored. Not from a
    // listener's own thread.
    void cancel(std::uint16_t port);

private:
    struct Listener {
        std::unique_ptr<HttpServer> server;
        std::shared_ptr<std::atomic<bool>> done;  // the redirect was handed on, or the wait is over
        std::chrono::steady_clock::time_point deadline;
    };
    void close_expired();

    Shell& shell_;
    std::chrono::milliseconds timeout_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::map<std::uint16_t, Listener> listeners_;
    bool stopping_ = false;
    std::thread watchdog_;  // closes listeners whose time is up; started with the first one
};

}  // namespace kelvane
