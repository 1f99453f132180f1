/*
 * Ties a Shell to a CommandSurface. register_services adds the HostServices commands, and
 * register_commands adds the greeting, platform, site, builder, preview and agent commands. setup
 * starts the preview server and the agent endpoint, then opens the main window. The previews_ and
 * mcp_ members that setup fills are the ones handed to the preview and agent command
 * registrations. page_settings reads a static table of outside addresses and applies environment
 * overrides.
 */
#include "lib/host.hpp"

#include <cstdlib>

#include "builders/commands.hpp"
#include "lib/host_services.hpp"
#include "lib/page_settings_table.hpp"
#include "lib/site_commands.hpp"
#include "lib/update_settings.hpp"
#include "mcp/mcp.hpp"
#include "preview/commands.hpp"
#include "preview/previews.hpp"

namespace kelvane {

Host::Host(Shell& shell) : Host(shell, updater_config(false)) {}

Host::Host(Shell& shell, UpdaterConfig updater)
    : shell_(shell), services_(std::make_unique<HostServices>(shell, std::move(updater))) {}

Host::~Host() = default;

void Host::register_services() {
    services_->register_opener(commands_);
    services_->register_dialogs(commands_);
    services_->register_deep_links(commands_);
    services_->register_oauth_redirect(commands_);
    services_->register_updater(commands_);
    services_->register_process(commands_);
    services_->register_shell_basics(commands_);
}

void Host::register_commands() {
    // For args {"name": "Ada"} the answer is "Hello, Ada! Greetings from Kelvane."; when arg_text
    // fails, its reason is the answer.
    commands_.add("greet", [](const Json& args) -> Result<Json> {
        auto name = arg_text(args, "greet", "name");
        if (!name) return fail(name.error());
        return Json("Hello, " + *name + "! Greetings from Kelvane.");
    });
    commands_.add("platform_kind", [](const Json&) -> Result<Json> { return Json("desktop"); });
    // No builders are suggested.
    commands_.add("default_builders", [](const Json&) -> Result<Json> { return Json::array(); });
    register_site_commands(commands_, shell_);
    register_builder_commands(commands_, shell_);
    register_preview_commands(commands_, shell_, previews_);
    register_mcp_commands(commands_, mcp_);
}

// Each start is checked before the next; a failure of either returns its reason, and no window is
// created.
Result<void> Host::setup() {
    auto previews = Previews::start();
    if (!previews) return fail(previews.error());
    previews_ = std::move(*previews);
    auto mcp = Mcp::start(shell_);
    if (!mcp) return fail(mcp.error());
    mcp_ = std::move(*mcp);

    WindowOptions main;
    main.label = std::string(kMainWindow);
    main.url = std::string(kMainUrl);
    main.title = std::string(kProductName);
    main.width = 800;
    main.height = 600;
    main.decorations = false;
    main.transparent = true;
    main.file_drop = false;
    main.bridge = true;
    return shell_.create_window(main);
}

void Host::links_received(const std::vector<std::string>& links, bool at_launch) {
    services_->links_received(links, at_launch);
}

Json Host::page_settings() {
    // Every outside address the page uses; tests point them at loopback servers.
    static const Json kTable = Json::parse(kPageSettingsTable);
    Json settings = Json::object();
    for (auto& [key, setting] : kTable.items()) {
        const char* override_value = std::getenv(setting.at("env").get<std::string>().c_str());
        // An override is used only when the variable named by the entry's env member is set and
        // non-empty; an empty value falls back to the table's value.
        settings[key] = override_value && *override_value ? Json(override_value) : setting.at("value");
    }
    return settings;
}

}  // namespace kelvane
