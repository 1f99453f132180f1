// Start-up: the shell, then the host over it, then the event loop.
#include "lib/host.hpp"
#include "lib/update_settings.hpp"

// Only the application the tests run lets the environment point its updater
// at another release host and key; the packaged one is built without this.
#ifdef KELVANE_TEST_OVERRIDES
constexpr bool kUpdateOverrides = true;
#else
constexpr bool kUpdateOverrides = false;
#endif

int main(int argc, char** argv) {
    auto shell = kelvane::make_shell();
    kelvane::Host host(*shell, kelvane::updater_config(kUpdateOverrides));
    host.register_services();
    host.register_commands();
    kelvane::ShellHooks hooks;
    hooks.on_call = [&host](std::string_view window, std::string_view command, const kelvane::Json& args,
                            kelvane::ShellHooks::Reply reply) {
        host.commands().call(window, command, args, std::move(reply));
    };
    hooks.on_setup = [&host] { return host.setup(); };
    hooks.on_links = [&host](std::vector<std::string> links, bool at_launch) { host.links_received(links, at_launch); };
    hooks.page_settings_json = kelvane::Host::page_settings().dump();
    return shell->run(argc, argv, std::move(hooks));
}
