#pragma once
// The one seam between the host and the desktop toolkit. Everything above it is
// toolkit-free and tested with a fake; the GTK/WebKitGTK backend lives in gtk/.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.hpp"
#include "lib/result.hpp"

namespace kelvane {

struct WindowOptions {
    std::string label;
    std::string url;
    std::string title;
    int width = 800;   // inner size, logical pixels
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
    std::string message;        // Message / Confirm
    std::string default_path;   // Open / Save: starting folder or suggested file
    bool multiple = false;      // OpenFile / OpenFolder
    struct Filter {
        std::string name;
        std::vector<std::string> extensions;
    };
    std::vector<Filter> filters;
    std::string ok_label;       // Confirm
    std::string cancel_label;   // Confirm
};

class Shell {
public:
    virtual ~Shell() = default;

    virtual bool has_window(std::string_view label) const = 0;
    virtual Result<void> create_window(const WindowOptions& options) = 0;
    virtual Result<void> eval(std::string_view label, std::string_view script) = 0;
    virtual Result<void> focus(std::string_view label) = 0;
    virtual Result<void> window_control(std::string_view label, WindowControl control) = 0;

    // Sends an event to a window that has the bridge. Callable from any thread.
    virtual void emit(std::string_view label, std::string_view event, std::string_view payload_json) = 0;
    // Runs work on the main thread. Callable from any thread.
    virtual void run_on_main(std::function<void()> work) = 0;

    // The per-user application data directory (not created here).
    virtual Result<std::filesystem::path> app_data_dir() const = 0;

    // Opens a URI with the system handler; reveals a file in the file manager.
    virtual Result<void> open_uri(std::string_view uri) = 0;
    virtual Result<void> reveal_path(const std::filesystem::path& path) = 0;

    // Shows a dialog; `done` gets null when cancelled, else a path, a list of
    // paths, or a boolean for Confirm/Message. Called on the main thread.
    virtual void dialog(const DialogRequest& request, std::function<void(Result<Json>)> done) = 0;

    // Starts a new copy of the process with the same arguments and quits this one.
    virtual Result<void> restart() = 0;
};

}  // namespace kelvane
