#pragma once
// The one seam between the host and the desktop toolkit. Everything above it is
// toolkit-free and tested with a fake; the GTK/WebKitGTK backend lives in gtk/.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace kelvane {

struct WindowOptions {
    std::string label;
    std::string url;
    std::string title;
    int width = 800;  // inner size, logical pixels
    int height = 600;
    bool decorations = true;
    bool transparent = false;
    bool file_drop = true;  // the toolkit's own handling of dropped files
    bool bridge = false;    // commands, host services and events; only "main" has it
};

enum class WindowControl { Close, Minimize, ToggleMaximize, StartDrag };

struct DialogRequest {
    enum class Kind { OpenFile, OpenFolder, Save, Message, Confirm } kind = Kind::OpenFile;
    std::string title;
    std::string message;       // Message / Confirm
    std::string default_path;  // Open / Save: starting folder or suggested file
    bool multiple = false;     // OpenFile / OpenFolder
    struct Filter {
        std::string name;
        std::vector<std::string> extensions;
    };
    std::vector<Filter> filters;
    std::string ok_label;      // Confirm
    std::string cancel_label;  // Confirm
};

// What a dialog answers: the chosen paths (none when cancelled) for the file
// dialogs; whether the user agreed for Message and Confirm.
struct DialogAnswer {
    std::vector<std::string> paths;
    bool agreed = false;
};

// The window that gets the bridge, and with it commands and host services.
inline constexpr std::string_view kMainWindow = "main";

// What start-up hands the shell to run with.
struct ShellHooks {
    using Reply = std::function<void(Result<std::string>)>;
    // A command from a window's page, with its arguments object.
    std::function<void(std::string_view window, std::string_view command, const Json& args, Reply reply)> on_call;
    // Run once before the event loop; a failure ends start-up with status 1.
    std::function<Result<void>()> on_setup;
    // `kelvane:` links, those the process was started with first.
    std::function<void(std::vector<std::string> links, bool at_launch)> on_links;
    std::string page_settings_json = "{}";  // handed to every bridge window's page
};

// Public calls check their input once for every backend (and the tests'
// fake); backends implement the protected *_impl calls.
class Shell {
public:
    virtual ~Shell() = default;

    // Runs the application until its last window closes; answers the exit status.
    int run(int argc, char** argv, ShellHooks hooks) { return run_impl(argc, argv, std::move(hooks)); }

    bool has_window(std::string_view label) const { return has_window_impl(label); }
    Result<void> create_window(const WindowOptions& options);
    Result<void> eval(std::string_view label, std::string_view script);
    Result<void> focus(std::string_view label);
    Result<void> window_control(std::string_view label, WindowControl control);

    // Sends an event to a window that has the bridge. Callable from any thread;
    // a payload that is not JSON is dropped with a line on standard error.
    void emit(std::string_view label, std::string_view event, std::string_view payload_json);
    // Runs work on the main thread. Callable from any thread.
    void run_on_main(std::function<void()> work) { run_on_main_impl(std::move(work)); }

    // The per-user application data directory (not created here).
    Result<std::filesystem::path> app_data_dir() const { return app_data_dir_impl(); }

    // Opens a URI with the system handler; reveals an existing file, given by its
    // absolute path, in the file manager.
    Result<void> open_uri(std::string_view uri);
    Result<void> reveal_path(const std::filesystem::path& path);

    // Shows a dialog; `done` runs on the main thread with the user's answer.
    void dialog(const DialogRequest& request, std::function<void(Result<DialogAnswer>)> done);

    // Starts a new copy of the process with the same arguments and quits this one.
    Result<void> restart() { return restart_impl(); }

protected:
    virtual int run_impl(int argc, char** argv, ShellHooks hooks) = 0;
    virtual bool has_window_impl(std::string_view label) const = 0;
    virtual Result<void> create_window_impl(const WindowOptions& options) = 0;
    // The window exists when these are called.
    virtual Result<void> eval_impl(std::string_view label, std::string_view script) = 0;
    virtual Result<void> focus_impl(std::string_view label) = 0;
    virtual Result<void> window_control_impl(std::string_view label, WindowControl control) = 0;
    virtual void emit_impl(std::string_view label, std::string_view event, std::string_view payload_json) = 0;
    virtual void run_on_main_impl(std::function<void()> work) = 0;
    virtual Result<std::filesystem::path> app_data_dir_impl() const = 0;
    virtual Result<void> open_uri_impl(std::string_view uri) = 0;
    // `path` is absolute and exists.
    virtual Result<void> reveal_path_impl(const std::filesystem::path& path) = 0;
    // `request.multiple` is already false for Save, Message and Confirm.
    virtual void dialog_impl(const DialogRequest& request, std::function<void(Result<DialogAnswer>)> done) = 0;
    virtual Result<void> restart_impl() = 0;
};

// The toolkit's shell for this platform.
std::unique_ptr<Shell> make_shell();

}  // namespace kelvane
