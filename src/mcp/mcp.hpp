#pragma once
// The agent endpoint: a loopback HTTP listener that screens JSON-RPC messages
// posted to "/mcp" and forwards each request to the main window as the event
// "mcp-request"; the page answers through `mcp_reply` and the waiting worker
// relays that answer.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/command_surface.hpp"
#include "net/http_server.hpp"
#include "shell/shell.hpp"

namespace kelvane {

class ReplyChannel;

inline constexpr std::string_view kMcpRequestEvent = "mcp-request";

// The arguments of `mcp_reply`; a null `result` or `error` counts as absent.
struct McpReply {
    std::uint64_t request_id = 0;
    Json result;
    Json error;
};

class Mcp : public std::enable_shared_from_this<Mcp> {
public:
    static constexpr std::uint16_t kFirstPort = 7878;
    static constexpr std::uint16_t kLastPort = 7885;
    static constexpr unsigned kWorkers = 8;
    static constexpr std::uint64_t kBodyLimit = 4 * 1024 * 1024;
    static constexpr std::chrono::seconds kReplyWait{30};
    // Deeper messages are refused as invalid JSON: re-serialising them (for the
    // page, for the answer's id) recurses once per level. Tighter than the
    // host's general cap: no agent message needs more.
    static constexpr int kMaxNesting = 128;

    // Binds the first free port of 7878..7885, else one the system picks, and
    // starts the workers. Failures: "bind the MCP server", "failed to spawn thread".
    static Result<std::shared_ptr<Mcp>> start(Shell& shell);

    explicit Mcp(Shell& shell) : shell_(shell) {}
    ~Mcp();
    Mcp(const Mcp&) = delete;
    Mcp& operator=(const Mcp&) = delete;

    std::uint16_t port() const { return port_; }
    bool enabled() const { return enabled_.load(std::memory_order_relaxed); }
    bool set_enabled(bool on);
    // {enabled, port, running, url}, in that order.
    Json status() const;
    // Hands the page's answer to the waiting worker. Failures:
    // "no pending request <id>", "sending on a closed channel".
    Result<void> reply(const McpReply& reply);

    // The checks made as soon as a request's header has arrived (path, switch,
    // Origin, Host, method); an answer means the request is refused.
    std::optional<HttpResponse> screen(const HttpRequest& head) const;
    // The rest, once the body is in: parse, then answer or forward and wait.
    HttpResponse handle(const HttpRequest& request);

private:
    HttpResponse forward(const Json& message);
    void emit_on_main(std::uint64_t request_id, const std::string& payload);
    std::shared_ptr<ReplyChannel> take(std::uint64_t request_id);

    Shell& shell_;
    std::atomic<bool> enabled_{false};
    std::atomic<std::uint64_t> counter_{0};
    std::mutex pending_lock_;
    std::map<std::uint64_t, std::shared_ptr<ReplyChannel>> pending_;
    bool closing_ = false;  // guarded by pending_lock_
    std::uint16_t port_ = 0;
    std::unique_ptr<HttpServer> server_;
};

// The answers of the endpoint.
HttpResponse respond_status(unsigned status, std::string text);
// Members in ascending key order: error or result, id, jsonrpc.
HttpResponse respond_rpc(const Json& id, const Json& payload);
// A reply payload carrying a JSON-RPC internal error (-32603) with `message`.
Json jsonrpc_error(std::string_view message);

// mcp_set_enabled, mcp_status, mcp_reply. `mcp` is read at each call: it is set
// by the set-up step, after the commands are registered.
void register_mcp_commands(CommandSurface& commands, const std::shared_ptr<Mcp>& mcp);

}  // namespace kelvane
