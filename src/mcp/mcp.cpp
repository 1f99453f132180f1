#include "mcp/mcp.hpp"

#include "base/json_parse.hpp"
#include "mcp/reply_channel.hpp"

namespace kelvane {

namespace {}  // namespace

HttpResponse respond_status(unsigned status, std::string text) { return HttpResponse::text(status, std::move(text)); }

HttpResponse respond_rpc(const Json& id, const Json& payload) {
    Json body = Json::object();
    if (auto error = payload.find("error"); error != payload.end()) {
        body["error"] = *error;
        body["id"] = id;
        body["jsonrpc"] = "2.0";
    } else {
        body["id"] = id;
        body["jsonrpc"] = "2.0";
        body["result"] = payload.value("result", Json());
    }
    HttpResponse response;
    response.status = 200;
    response.headers = {{"Content-Type", "application/json"}};
    response.body = json_text(body);
    return response;
}

Json jsonrpc_error(std::string_view message) {
    Json error = Json::object();
    error["code"] = -32603;
    error["message"] = message;
    Json payload = Json::object();
    payload["error"] = std::move(error);
    return payload;
}

Result<std::shared_ptr<Mcp>> Mcp::start(Shell& shell) {
    auto mcp = std::make_shared<Mcp>(shell);
    // The workers reach the state through a raw pointer: it owns the server and
    // stops it before anything else goes, so they never outlive it.
    Mcp* self = mcp.get();
    HttpServer::Options options;
    options.threads = kWorkers;
    options.limits.body = kBodyLimit;
    options.limits.body_too_large_text = "request body too large";
    options.limits.unreadable_body_too_large = true;
    // A worker waits for the page up to 30 s; it must hold only its own thread.
    options.blocking_handlers = true;
    options.screen = [self](const HttpRequest& head) { return self->screen(head); };
    auto handler = [self](const HttpRequest& request) { return self->handle(request); };

    auto bind = [&](std::uint16_t port) -> std::expected<std::unique_ptr<HttpServer>, HttpServer::StartError> {
        return HttpServer::start(port, options, handler);
    };
    std::expected<std::unique_ptr<HttpServer>, HttpServer::StartError> server =
        std::unexpected(HttpServer::StartError{HttpServer::StartError::Kind::Bind, ""});
    for (unsigned port = kFirstPort; port <= kLastPort && !server; ++port) {
        server = bind(static_cast<std::uint16_t>(port));
        if (!server && server.error().kind == HttpServer::StartError::Kind::SpawnThread)
            return fail("failed to spawn thread");
    }
    if (!server) server = bind(0);
    if (!server) return fail(server.error().text("bind the MCP server"));
    mcp->port_ = (*server)->port();
    mcp->server_ = std::move(*server);
    return mcp;
}

Mcp::~Mcp() {
    // Wake every waiting worker first, so that stopping the server can join them.
    {
        std::lock_guard guard(pending_lock_);
        closing_ = true;
        for (auto& [id, channel] : pending_) channel->close();
        pending_.clear();
    }
    server_.reset();
}

bool Mcp::set_enabled(bool on) {
    enabled_.store(on, std::memory_order_relaxed);
    return on;
}

Json Mcp::status() const {
    Json status = Json::object();
    status["enabled"] = enabled();
    status["port"] = port_;
    status["running"] = true;
    status["url"] = "http://127.0.0.1:" + std::to_string(port_) + "/mcp";
    return status;
}

std::optional<HttpResponse> Mcp::screen(const HttpRequest& head) const {
    std::string_view target = head.target;
    if (target.substr(0, target.find('?')) != "/mcp") return respond_status(404, "not found");
    if (!enabled()) return respond_status(404, "not found");
    // Browsers add an Origin header; a page must never reach the endpoint.
    if (!head.header_values("Origin").empty()) return respond_status(403, "no browser requests");
    auto hosts = head.header_values("Host");
    std::string_view host = hosts.empty() ? std::string_view() : hosts.front();
    if (auto colon = host.rfind(':'); colon != std::string_view::npos) host = host.substr(0, colon);
    // A page on a name that merely resolves to 127.0.0.1 (DNS rebinding) stops here.
    if (host != "127.0.0.1" && host != "localhost" && host != "[::1]") return respond_status(403, "loopback only");
    if (head.method != "POST") {
        auto refused = respond_status(405, "POST only");
        refused.headers.emplace_back("Allow", "POST");
        return refused;
    }
    return std::nullopt;
}

HttpResponse Mcp::handle(const HttpRequest& request) {
    auto parsed = parse_json(request.body, kMaxNesting);
    if (!parsed) return respond_status(400, "invalid JSON");
    Json& message = *parsed;
    if (!message.is_object()) return respond_status(400, "not a JSON-RPC message");
    auto id = message.find("id");
    if (id == message.end() || id->is_null()) {
        // A notification: nothing to answer, so nothing is forwarded.
        HttpResponse accepted;
        accepted.status = 202;
        return accepted;
    }
    return forward(message);
}

HttpResponse Mcp::forward(const Json& message) {
    std::uint64_t request_id = counter_.fetch_add(1, std::memory_order_relaxed) + 1;
    auto channel = std::make_shared<ReplyChannel>();
    {
        std::lock_guard guard(pending_lock_);
        if (closing_) return respond_rpc(message["id"], jsonrpc_error("the app window is gone"));
        pending_.emplace(request_id, channel);
    }
    Json event = Json::object();
    event["requestId"] = request_id;
    event["message"] = message;
    // Whether the main window exists is known only on the main thread, where
    // windows come and go; the event is sent from there in the same step.
    shell_.run_on_main([weak = weak_from_this(), request_id, payload = json_text(event)] {
        if (auto self = weak.lock()) self->emit_on_main(request_id, payload);
    });
    auto answer = channel->receive_for(kReplyWait);
    if (!answer) {
        take(request_id);
        answer = jsonrpc_error("the app didn't answer in time");
    }
    return respond_rpc(message["id"], *answer);
}

void Mcp::emit_on_main(std::uint64_t request_id, const std::string& payload) {
    {
        // Its wait may already have ended (a main thread held up for 30 s).
        std::lock_guard guard(pending_lock_);
        if (!pending_.contains(request_id)) return;
    }
    if (!shell_.has_window(kMainWindow)) {
        if (auto channel = take(request_id)) channel->send(jsonrpc_error("the app window is gone"));
        return;
    }
    shell_.emit(kMainWindow, kMcpRequestEvent, payload);
}

std::shared_ptr<ReplyChannel> Mcp::take(std::uint64_t request_id) {
    std::lock_guard guard(pending_lock_);
    auto it = pending_.find(request_id);
    if (it == pending_.end()) return nullptr;
    auto channel = std::move(it->second);
    pending_.erase(it);
    return channel;
}

Result<void> Mcp::reply(const McpReply& reply) {
    // std::mutex has no poisoned state: a holder that throws releases it on
    // unwinding, and a single map insert or erase is all-or-nothing.
    auto channel = take(reply.request_id);
    if (!channel) return fail("no pending request " + std::to_string(reply.request_id));
    Json payload = Json::object();
    if (!reply.error.is_null()) payload["error"] = reply.error;
    else payload["result"] = reply.result;
    if (!channel->send(std::move(payload))) return fail("sending on a closed channel");
    return {};
}

}  // namespace kelvane
