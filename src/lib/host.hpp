#pragma once
// The host: its services, its command surface and the set-up step, over a Shell.
#include <memory>
#include <string>
#include <vector>

#include "base/product.hpp"
#include "shell/command_surface.hpp"
#include "shell/shell.hpp"
#include "updater/updater.hpp"

namespace kelvane {

class Previews;
class Mcp;
class HostServices;

class Host {
public:
    explicit Host(Shell& shell);
    Host(Shell& shell, UpdaterConfig updater);
    ~Host();

    // Start-up steps 1 and 2: host services, then the command surface.
    void register_services();
    void register_commands();
    // The set-up step, run once by the shell before its event loop: preview
    // server, the agent endpoint, then the main window.
    Result<void> setup();

    const CommandSurface& commands() const { return commands_; }
    // Links of the `kelvane` scheme, from the toolkit.
    void links_received(const std::vector<std::string>& links, bool at_launch);
    // Outside addresses handed to the page once (KELVANE_* overrides).
    static Json page_settings();

private:
    Shell& shell_;
    CommandSurface commands_;
    std::unique_ptr<HostServices> services_;
    std::shared_ptr<Previews> previews_;
    std::shared_ptr<Mcp> mcp_;
};

}  // namespace kelvane
