#pragma once
// One-shot loopback listeners that catch the browser's sign-in redirect and
// hand its URL to the page.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "net/http_server.hpp"
#include "shell/shell.hpp"

namespace kelvane {

inline constexpr std::string_view kOAuthUrlEvent = "oauth://url";
inline constexpr std::string_view kOAuthInvalidUrlEvent = "oauth://invalid-url";
inline constexpr std::string_view kReturnToApp = "Please return to the app.";

class OAuthRedirects {
public:
    explicit OAuthRedirects(Shell& shell) : shell_(shell) {}
    ~OAuthRedirects();

    // Starts a listener on a free loopback port and answers the port.
    Result<std::uint16_t> start();
    // Stops the listener on `port`; unknown ports are ignored.
    void cancel(std::uint16_t port);

private:
    Shell& shell_;
    std::mutex lock_;
    std::map<std::uint16_t, std::unique_ptr<HttpServer>> listeners_;
};

}  // namespace kelvane
