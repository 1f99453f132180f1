/*
 * Declares GtkShell, the Shell backend built on GTK 3 and WebKitGTK. It keeps its open windows in
 * a map keyed by label, and each entry owns a toplevel widget and the web view inside it. The
 * toolkit's structs are only forward-declared, so the class can hold pointers to them without the
 * header including the toolkit. Private helpers create views, add and find windows, install the
 * bridge and set up automation. The public Shell calls reach the toolkit through the overridden
 * *_impl members.
 */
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

#include "base/product.hpp"
#include "shell/shell.hpp"

// These are the struct tags behind the toolkit's typedefs (GtkWidget is _GtkWidget), so the
// pointers below have the same types the toolkit code uses.
struct _GtkApplication;
struct _GtkWidget;
struct _WebKitWebContext;
struct _WebKitWebView;
struct _WebKitAutomationSession;

namespace kelvane::gtk {

struct GtkShellOptions {
    std::string application_id = std::string(kBundleId);  // KELVANE_INSTANCE_ID overrides it
    std::filesystem::path webview_data_dir;               // IndexedDB, local storage; cache below it
    bool automation = false;                              // also turned on by --automation
};

class GtkShell : public Shell {
public:
    explicit GtkShell(GtkShellOptions options);
    ~GtkShell() override;
    GtkShell(const GtkShell&) = delete;
    GtkShell& operator=(const GtkShell&) = delete;

    // g_get_user_data_dir() / the bundle id.
    static std::filesystem::path default_app_data_dir();

protected:
    int run_impl(int argc, char** argv, ShellHooks hooks) override;
    bool has_window_impl(std::string_view label) const override;
    Result<void> create_window_impl(const WindowOptions& options) override;
    Result<void> eval_impl(std::string_view label, std::string_view script) override;
    Result<void> focus_impl(std::string_view label) override;
    Result<void> window_control_impl(std::string_view label, WindowControl control) override;
    void emit_impl(std::string_view label, std::string_view event, std::string_view payload_json) override;
    void run_on_main_impl(std::function<void()> work) override;
    Result<std::filesystem::path> app_data_dir_impl() const override;
    Result<void> open_uri_impl(std::string_view uri) override;
    Result<void> reveal_path_impl(const std::filesystem::path& path) override;
    void dialog_impl(const DialogRequest& request, std::function<void(Result<DialogAnswer>)> done) override;
    Result<void> restart_impl() override;

private:
    // One open window. Signal handlers get only this Window as their data, so the back-pointer
    // lets them reach windows_, for example to erase the entry when the toplevel is destroyed.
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
    bool has_bridge(_WebKitWebView* view) const;  // the view is the app's window's
    void close_all();
    // Bridge (bridge.cpp).
    void install_bridge(Window* window);
    // Automation (automation.cpp).
    void enable_automation();
    _WebKitWebView* automation_view();

    GtkShellOptions options_;
    ShellHooks hooks_;
    std::vector<std::string> argv_;
    _GtkApplication* app_ = nullptr;
    // Null until the application has started; create_window_impl refuses to open windows while it
    // is null.
    _WebKitWebContext* context_ = nullptr;
    // std::less<> lets find look up a std::string_view label without building a std::string for
    // the key.
    std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
    bool started_ = false;
    int exit_status_ = 0;
    bool main_claimed_ = false;
    int automation_windows_ = 0;
};

}  // namespace kelvane::gtk
