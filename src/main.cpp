// Start-up: the shell, then the host over it, then the event loop.
#include "lib/host.hpp"
#include "shell/gtk/gtk_shell.hpp"

int main(int argc, char** argv) {
    kelvane::gtk::GtkShellOptions options;
    options.webview_data_dir = kelvane::gtk::GtkShell::default_app_data_dir() / "webview";
    kelvane::gtk::GtkShell shell(std::move(options));

    kelvane::Host host(shell);
    host.register_services();
    host.register_commands();
    shell.set_call_handler([&host](std::string_view window, std::string_view command, std::string_view args,
                                   kelvane::CommandSurface::Reply reply) {
        host.commands().call(window, command, args, std::move(reply));
    });
    shell.set_setup([&host] { return host.setup(); });
    shell.set_links_handler([&host](std::vector<std::string> links, bool at_launch) {
        host.links_received(links, at_launch);
    });
    shell.set_page_settings(kelvane::Host::page_settings().dump());
    return shell.run(argc, argv);
}
