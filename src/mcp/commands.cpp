// The endpoint's commands: mcp_set_enabled, mcp_status, mcp_reply.
#include "mcp/mcp.hpp"

namespace kelvane {

// Each command converts its arguments before fetching the server through running, so a bad
// argument is reported even when the server isn't running.
void register_mcp_commands(CommandSurface& commands, const std::shared_ptr<Mcp>& mcp) {
    constexpr std::string_view kServer = "the MCP server";
    // The lambdas hold mcp by reference, so the shared_ptr passed in must outlive the registered
    // commands; kServer is copied.
    commands.add("mcp_set_enabled", [&mcp, kServer](const Json& args) -> Result<Json> {
        auto enabled = arg_bool(args, "mcp_set_enabled", "enabled");
        if (!enabled) return fail(enabled.error());
        auto server = running(mcp, kServer);
        if (!server) return fail(server.error());
        // Answers whatever set_enabled returns, which is the requested state.
        return Json((*server)->set_enabled(*enabled));
    });
    commands.add("mcp_status", [&mcp, kServer](const Json&) -> Result<Json> {
        auto server = running(mcp, kServer);
        if (!server) return fail(server.error());
        return (*server)->status();
    });
    commands.add("mcp_reply", [&mcp, kServer](const Json& args) -> Result<Json> {
        auto request_id = arg_unsigned(args, "mcp_reply", "requestId");
        if (!request_id) return fail(request_id.error());
        auto server = running(mcp, kServer);
        if (!server) return fail(server.error());
        // result and error are passed as given; Mcp::reply sends error when it isn't null and
        // result otherwise.
        auto sent = (*server)->reply({*request_id, arg_any(args, "result"), arg_any(args, "error")});
        if (!sent) return fail(sent.error());
        // A delivered reply answers JSON null.
        return Json(nullptr);
    });
}

}  // namespace kelvane
