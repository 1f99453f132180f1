/*
 * Checks the input of Shell's public calls once for every backend and forwards to the backend's
 * *_impl members only when the input passes. Window calls need an open window with that label, and
 * create_window also checks the new window's label and bridge. dialog corrects the request before
 * handing it on.
 */
#include "shell/shell.hpp"

#include <iostream>
#include <system_error>

namespace kelvane {

namespace {
Result<void> no_window(std::string_view label) { return fail("no window labelled \"" + std::string(label) + "\""); }
}  // namespace

Result<void> Shell::create_window(const WindowOptions& options) {
    if (options.label.empty()) return fail("a window needs a label");
    // Checks run in this order, so an empty label is reported before anything else and a duplicate
    // label before a misplaced bridge.
    if (has_window_impl(options.label)) return fail("a window labelled \"" + options.label + "\" is already open");
    // Every command is reachable through the bridge, so no other page may have it.
    if (options.bridge && options.label != kMainWindow)
        return fail("only the window labelled \"" + std::string(kMainWindow) + "\" gets the bridge");
    return create_window_impl(options);
}

Result<void> Shell::eval(std::string_view label, std::string_view script) {
    if (!has_window_impl(label)) return no_window(label);
    return eval_impl(label, script);
}

Result<void> Shell::focus(std::string_view label) {
    if (!has_window_impl(label)) return no_window(label);
    return focus_impl(label);
}

Result<void> Shell::window_control(std::string_view label, WindowControl control) {
    if (!has_window_impl(label)) return no_window(label);
    return window_control_impl(label, control);
}

void Shell::emit(std::string_view label, std::string_view event, std::string_view payload_json) {
    if (!Json::accept(payload_json)) {
        std::cerr << "kelvane: event " << event << " dropped: its payload is not JSON\n";
        return;
    }
    emit_impl(label, event, payload_json);
}

Result<void> Shell::open_uri(std::string_view uri) {
    if (uri.empty()) return fail("open: no address given");
    return open_uri_impl(uri);
}

Result<void> Shell::reveal_path(const std::filesystem::path& path) {
    std::error_code ec;
    // The error_code overload makes a failing existence check, such as one denied permission,
    // count as a missing file instead of throwing.
    if (!path.is_absolute() || !std::filesystem::exists(path, ec))
        return fail("reveal " + path.string() + ": no such file");
    return reveal_path_impl(path);
}

void Shell::dialog(const DialogRequest& request, std::function<void(Result<DialogAnswer>)> done) {
    // The caller's request is copied so the correction below leaves it unchanged.
    DialogRequest checked = request;
    using Kind = DialogRequest::Kind;
    if (checked.kind != Kind::OpenFile && checked.kind != Kind::OpenFolder) checked.multiple = false;
    dialog_impl(checked, std::move(done));
}

}  // namespace kelvane
