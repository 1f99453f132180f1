#include "lib/oauth_redirect.hpp"

#include <algorithm>
#include <vector>

#include "base/json.hpp"
#include "shell/command_surface.hpp"

namespace kelvane {

namespace {
HttpResponse not_found() { return HttpResponse::text(404, "not found"); }

bool names_listener(const HttpRequest& request, std::uint16_t port) {
    auto hosts = request.header_values("Host");
    if (hosts.size() != 1) return false;
    std::string suffix = ":" + std::to_string(port);
    // A page on a name rebound to 127.0.0.1 would send its own name.
    return hosts.front() == "localhost" + suffix || hosts.front() == "127.0.0.1" + suffix;
}

// A page's fetch, image or frame says so when the browser sends the fetch
// headers; the redirect is a whole document.
bool fetched_as_document(const HttpRequest& request) {
    auto dests = request.header_values("Sec-Fetch-Dest");
    return dests.empty() || (dests.size() == 1 && dests.front() == "document");
}
}  // namespace

OAuthRedirects::~OAuthRedirects() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (watchdog_.joinable()) watchdog_.join();
    std::lock_guard guard(lock_);
    listeners_.clear();
}

Result<std::uint16_t> OAuthRedirects::start() {
    // The port is known only after binding, so the handler reads it from here.
    auto port = std::make_shared<std::atomic<std::uint16_t>>(0);
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto handler = [this, port, done](const HttpRequest& request) {
        // Only the browser's redirect may reach the page: anything sent first
        // by someone else would take its place.
        if (request.method != "GET") return not_found();
        const std::string& target = request.target;
        bool origin_form = !target.empty() && target.front() == '/';
        if (!origin_form) {
            shell_.emit(kMainWindow, kOAuthInvalidUrlEvent, json_text(Json("invalid redirect request: " + target)));
            return HttpResponse::text(400, "invalid redirect request");
        }
        std::uint16_t p = port->load();
        if (target.substr(0, target.find('?')) != "/" || !names_listener(request, p) || !fetched_as_document(request))
            return not_found();
        if (done->exchange(true)) return HttpResponse::text(410, std::string(kReturnToApp));
        std::string url = "http://127.0.0.1:" + std::to_string(p) + target;
        shell_.emit(kMainWindow, kOAuthUrlEvent, json_text(Json(url)));
        auto response = HttpResponse::text(200, std::string(kReturnToApp));
        response.close = true;
        // One redirect per listener: close it once this answer is on its way.
        response.after_send = [this, p] { shell_.run_on_main([this, p] { cancel(p); }); };
        return response;
    };
    auto server = HttpServer::start(0, 1, HttpLimits{}, handler);
    if (!server) return fail("start the sign-in listener: " + server.error().reason);
    std::uint16_t p = (*server)->port();
    port->store(p);
    {
        std::lock_guard guard(lock_);
        listeners_[p] = Listener{std::move(*server), done, std::chrono::steady_clock::now() + timeout_};
        if (!watchdog_.joinable()) watchdog_ = std::thread([this] { close_expired(); });
    }
    changed_.notify_all();
    return p;
}

void OAuthRedirects::cancel(std::uint16_t port) {
    std::unique_ptr<HttpServer> server;
    {
        std::lock_guard guard(lock_);
        auto it = listeners_.find(port);
        if (it == listeners_.end()) return;
        server = std::move(it->second.server);
        listeners_.erase(it);
    }
    server->stop();
}

void OAuthRedirects::close_expired() {
    std::unique_lock guard(lock_);
    while (!stopping_) {
        if (listeners_.empty()) {
            changed_.wait(guard);
            continue;
        }
        auto next = std::min_element(listeners_.begin(), listeners_.end(), [](auto& a, auto& b) {
                        return a.second.deadline < b.second.deadline;
                    })->second.deadline;
        if (changed_.wait_until(guard, next) != std::cv_status::timeout) continue;
        auto now = std::chrono::steady_clock::now();
        std::vector<std::pair<std::uint16_t, Listener>> expired;
        for (auto it = listeners_.begin(); it != listeners_.end();) {
            if (it->second.deadline <= now) {
                expired.emplace_back(it->first, std::move(it->second));
                it = listeners_.erase(it);
            } else {
                ++it;
            }
        }
        guard.unlock();
        for (auto& [p, listener] : expired) {
            // Stopping joins the listener's thread, so a redirect being answered
            // has been handed on (and `done` set) before the check below.
            listener.server->stop();
            if (!listener.done->exchange(true)) shell_.emit(kMainWindow, kOAuthTimeoutEvent, json_text(Json(p)));
        }
        guard.lock();
    }
}

}  // namespace kelvane
