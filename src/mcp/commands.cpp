// The endpoint's commands: mcp_set_enabled, mcp_status, mcp_reply.
#include "mcp/mcp.hpp"

namespace kelvane {

namespace {

Result<std::uint64_t> arg_request_id(const Json& args, std::string_view command, std::string_view name) {
    auto it = args.find(name);
    if (it == args.end() || it->is_null())
        return fail("command " + std::string(command) + ": missing argument " + std::string(name));
    if (!it->is_number_unsigned())
        return fail("command " + std::string(command) + ": argument " + std::string(name) +
                    " must be an unsigned integer");
    return it->get<std::uint64_t>();
}

// Any JSON value; missing and null are the same.
Json arg_any(const Json& args, std::string_view name) {
    auto it = args.find(name);
    return it == args.end() ? Json() : *it;
}

}  // namespace

void register_mcp_commands(CommandSurface& commands, const std::shared_ptr<Mcp>& mcp) {
    constexpr std::string_view kNotRunning = "the MCP server is not running";
    commands.add("mcp_set_enabled", [&mcp, kNotRunning](const Json& args) -> Result<Json> {
        auto enabled = arg_bool(args, "mcp_set_enabled", "enabled");
        if (!enabled) return fail(enabled.error());
        if (!mcp) return fail(std::string(kNotRunning));
        return Json(mcp->set_enabled(*enabled));
    });
    commands.add("mcp_status", [&mcp, kNotRunning](const Json&) -> Result<Json> {
        if (!mcp) return fail(std::string(kNotRunning));
        return mcp->status();
    });
    commands.add("mcp_reply", [&mcp, kNotRunning](const Json& args) -> Result<Json> {
        auto request_id = arg_request_id(args, "mcp_reply", "requestId");
        if (!request_id) return fail(request_id.error());
        if (!mcp) return fail(std::string(kNotRunning));
        auto sent = mcp->reply({*request_id, arg_any(args, "result"), arg_any(args, "error")});
        if (!sent) return fail(sent.error());
        return Json(nullptr);
    });
}

}  // namespace kelvane
