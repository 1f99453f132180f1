#pragma once
// The host services offered to the main window, as named commands and events
// of the same bridge: opener, dialogs, deep links, sign-in redirect, process,
// updater, application information, events and window controls.
#include <memory>
#include <string>
#include <vector>

#include "shell/command_surface.hpp"
#include "lib/oauth_redirect.hpp"
#include "shell/shell.hpp"
#include "updater/updater.hpp"

namespace kelvane {

inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

// Only these schemes may be handed to the system's opener.
bool opener_allows(std::string_view url);

// The page's form of a dialog answer: null when cancelled, a path, a list of
// paths when several were asked for, or a boolean for Message and Confirm.
Json dialog_answer_json(DialogRequest::Kind kind, bool multiple, const DialogAnswer& answer);

class HostServices {
public:
    // The updater's settings are given, so tests point it at a loopback host.
    HostServices(Shell& shell, UpdaterConfig updater)
        : shell_(shell), oauth_(shell), updater_(std::make_shared<Updater>(std::move(updater))) {}

    void register_opener(CommandSurface& commands);
    void register_dialogs(CommandSurface& commands);
    void register_deep_links(CommandSurface& commands);
    void register_oauth_redirect(CommandSurface& commands);
    // Both commands run on a thread of their own and answer from there.
    void register_updater(CommandSurface& commands);
    void register_process(CommandSurface& commands);
    void register_shell_basics(CommandSurface& commands);

    // Links before the page exists are kept for it; later ones become events.
    void links_received(const std::vector<std::string>& links, bool at_launch);

private:
    Shell& shell_;
    OAuthRedirects oauth_;
    std::shared_ptr<Updater> updater_;
    std::vector<std::string> launch_links_;
};

}  // namespace kelvane
