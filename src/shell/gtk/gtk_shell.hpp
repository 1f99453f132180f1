#pragma once
// The GTK 3 / WebKitGTK 4.1 backend of Shell. The toolkit headers stay out of
// this header so start-up code does not depend on them.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/command_surface.hpp"
#include "shell/shell.hpp"

struct _GtkApplication;
struct _GtkWidget;
struct _WebKitWebContext;
struct _WebKitWebView;
struct _WebKitAutomationSession;

namespace kelvane::gtk {

using CallHandler = std::function<void(std::string_view window, std::string_view command,
                                       std::string_view args_json, CommandSurface::Reply reply)>;
using SetupHandler = std::function<Result<void>()>;
using LinksHandler = std::function<void(std::vector<std::string> links, bool at_launch)>;

struct GtkShellOptions {
    std::string application_id = "com.kelvane.app";  // KELVANE_INSTANCE_ID overrides it
    std::filesystem::path webview_data_dir;          // IndexedDB, local storage; cache below it
    std::string page_settings_json = "{}";           // window.__KELVANE_SETTINGS__ of bridge windows
    bool automation = false;                         // also turned on by --automation
    CallHandler on_call;
    SetupHandler on_setup;
    LinksHandler on_links;
};

class GtkShell : public Shell {
public:
    explicit GtkShell(GtkShellOptions options);
    ~GtkShell() override;
    GtkShell(const GtkShell&) = delete;
    GtkShell& operator=(const GtkShell&) = delete;

    // g_get_user_data_dir() / "com.kelvane.app".
    static std::filesystem::path default_app_data_dir();

    void set_call_handler(CallHandler handler) { options_.on_call = std::move(handler); }
    void set_setup(SetupHandler handler) { options_.on_setup = std::move(handler); }
    void set_links_handler(LinksHandler handler) { options_.on_links = std::move(handler); }
    void set_page_settings(std::string json) { options_.page_settings_json = std::move(json); }

    // Runs the application until its last window closes; answers the exit status.
    int run(int argc, char** argv);

    bool has_window(std::string_view label) const override;
    Result<void> create_window(const WindowOptions& options) override;
    Result<void> eval(std::string_view label, std::string_view script) override;
    Result<void> focus(std::string_view label) override;
    Result<void> window_control(std::string_view label, WindowControl control) override;
    void emit(std::string_view label, std::string_view event, std::string_view payload_json) override;
    void run_on_main(std::function<void()> work) override;
    Result<std::filesystem::path> app_data_dir() const override;
    Result<void> open_uri(std::string_view uri) override;
    Result<void> reveal_path(const std::filesystem::path& path) override;
    void dialog(const DialogRequest& request, std::function<void(Result<Json>)> done) override;
    Result<void> restart() override;

private:
    struct Window {
        GtkShell* shell;
        WindowOptions options;
        _GtkWidget* window;
        _WebKitWebView* view;
    };

    // Application life (gtk_shell.cpp).
    void on_startup();
    void start(const std::vector<std::string>& launch_links);
    // Windows (windows.cpp).
    _WebKitWebView* new_view(const WindowOptions& options);
    Window* add_window(const WindowOptions& options, _WebKitWebView* view);
    Window* find(std::string_view label) const;
    void close_all();
    // Bridge (bridge.cpp).
    void install_bridge(Window* window);
    // Automation (automation.cpp).
    void enable_automation();
    _WebKitWebView* automation_view();

    GtkShellOptions options_;
    std::vector<std::string> argv_;
    _GtkApplication* app_ = nullptr;
    _WebKitWebContext* context_ = nullptr;
    std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
    bool started_ = false;
    int exit_status_ = 0;
    bool main_claimed_ = false;
    int automation_windows_ = 0;
};

}  // namespace kelvane::gtk
