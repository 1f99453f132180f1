// WebDriver sessions (WebKitWebDriver) driving the real windows.
#include <webkit2/webkit2.h>

#include <cstdio>

#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/signals.hpp"

namespace kelvane::gtk {

void GtkShell::enable_automation() {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    // A session may outlive every window; the driver ends the process itself.
    g_application_hold(G_APPLICATION(app_));
    g_signal_connect(
        context_, "automation-started",
        to_callback(+[](WebKitWebContext*, WebKitAutomationSession* session, GtkShell* self) {
            WebKitApplicationInfo* info = webkit_application_info_new();
            webkit_application_info_set_name(info, std::string(kProgramName).c_str());
            unsigned major = 0, minor = 0, micro = 0;
            std::sscanf(KELVANE_VERSION, "%u.%u.%u", &major, &minor, &micro);
            webkit_application_info_set_version(info, major, minor, micro);
            webkit_automation_session_set_application_info(session, info);
            webkit_application_info_unref(info);
            g_signal_connect(
                session, "create-web-view",
                to_callback(+[](WebKitAutomationSession*, GtkShell* shell) { return shell->automation_view(); }), self);
        }),
        this);
}

// The first browsing context a session asks for is the main window; later
// ones are new windows without the bridge.
WebKitWebView* GtkShell::automation_view() {
    if (!main_claimed_) {
        if (Window* main = find(kMainWindow)) {
            main_claimed_ = true;
            return main->view;
        }
    }
    WindowOptions options;
    options.label = "automation-" + std::to_string(++automation_windows_);
    options.title = std::string(kProductName);
    WebKitWebView* view = new_view(options);
    add_window(options, view);
    return view;
}

}  // namespace kelvane::gtk
