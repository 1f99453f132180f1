#include "lib/oauth_redirect.hpp"

#include <atomic>

#include "shell/command_surface.hpp"
#include "base/json.hpp"

namespace kelvane {

OAuthRedirects::~OAuthRedirects() {
    std::lock_guard guard(lock_);
    listeners_.clear();
}

Result<std::uint16_t> OAuthRedirects::start() {
    // The port is known only after binding, so the handler reads it from here.
    auto port = std::make_shared<std::atomic<std::uint16_t>>(0);
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto handler = [this, port, done](const HttpRequest& request) {
        const std::string& target = request.target;
        bool origin_form = !target.empty() && target.front() == '/';
        if (!origin_form) {
            shell_.emit(kMainWindow, kOAuthInvalidUrlEvent, json_text(Json("invalid redirect request: " + target)));
            return HttpResponse::text(400, "invalid redirect request");
        }
        if (done->exchange(true)) return HttpResponse::text(410, std::string(kReturnToApp));
        std::string url = "http://127.0.0.1:" + std::to_string(port->load()) + target;
        shell_.emit(kMainWindow, kOAuthUrlEvent, json_text(Json(url)));
        std::uint16_t p = port->load();
        auto response = HttpResponse::text(200, std::string(kReturnToApp));
        response.close = true;
        // One redirect per listener: close it once this answer is on its way.
        response.after_send = [this, p] { shell_.run_on_main([this, p] { cancel(p); }); };
        return response;
    };
    auto server = HttpServer::start(0, 1, HttpLimits{}, handler);
    if (!server) return fail("start the sign-in listener: " + server.error().reason);
    port->store((*server)->port());
    std::lock_guard guard(lock_);
    std::uint16_t p = (*server)->port();
    listeners_[p] = std::move(*server);
    return p;
}

void OAuthRedirects::cancel(std::uint16_t port) {
    std::unique_ptr<HttpServer> server;
    {
        std::lock_guard guard(lock_);
        auto it = listeners_.find(port);
        if (it == listeners_.end()) return;
        server = std::move(it->second);
        listeners_.erase(it);
    }
    server->stop();
}

}  // namespace kelvane
