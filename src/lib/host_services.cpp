/*
 * Registers the host's commands on a CommandSurface. Each handler reads its arguments, calls the
 * Shell, the sign-in redirect listener or the Updater, and answers with JSON or with the first
 * failure's reason. Dialogs and the updater answer through the asynchronous reply callback, and
 * the updater does its work on a detached thread. Links received at launch are kept in
 * launch_links_ until the page asks for them; later links become events. Every event is emitted to
 * the main window.
 */
#include "lib/host_services.hpp"

#include <filesystem>
#include <thread>

namespace kelvane {

namespace {

// The scheme of a URL, lower-cased; empty when the text has none.
std::string scheme_of(std::string_view url) {
    // No colon, or a colon at index 0, means no scheme, so "x" and ":y" both give an empty string.
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return "";
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        char c = url[i];
        bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!alpha && !(i > 0 && other)) return "";
        scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return scheme;
}

// Absent and null both read as false; any other non-boolean value is an error naming the command
// and the argument.
Result<bool> optional_bool(const Json& args, std::string_view command, std::string_view name) {
    auto it = args.find(name);
    if (it == args.end() || it->is_null()) return false;
    if (!it->is_boolean())
        return fail("command " + std::string(command) + ": argument " + std::string(name) + " must be a boolean");
    return it->get<bool>();
}

// Reads the optional members shared by the dialog commands.
Result<DialogRequest> dialog_request(const Json& args, std::string_view command, DialogRequest::Kind kind) {
    DialogRequest request;
    request.kind = kind;
    // Each text member is copied into its field only when present, so absent members keep
    // DialogRequest's defaults.
    for (auto [name, slot] : {std::pair{"title", &request.title}, std::pair{"message", &request.message},
                              std::pair{"defaultPath", &request.default_path}, std::pair{"okLabel", &request.ok_label},
                              std::pair{"cancelLabel", &request.cancel_label}}) {
        auto value = arg_optional_text(args, command, name);
        if (!value) return fail(value.error());
        if (*value) *slot = **value;
    }
    auto multiple = optional_bool(args, command, "multiple");
    if (!multiple) return fail(multiple.error());
    request.multiple = *multiple;
    auto directory = optional_bool(args, command, "directory");
    if (!directory) return fail(directory.error());
    // directory: true turns any dialog kind into OpenFolder, and dialog_answer_json then treats it
    // as a path-choosing dialog.
    if (*directory) request.kind = DialogRequest::Kind::OpenFolder;
    if (auto it = args.find("filters"); it != args.end() && !it->is_null()) {
        std::string bad = "command " + std::string(command) + ": argument filters must be a list of {name, extensions}";
        if (!it->is_array()) return fail(bad);
        for (auto& f : *it) {
            // Every filter must be an object with a text name and an array of text extensions; the
            // first bad entry fails the whole command with the same message.
            if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
                !f["extensions"].is_array())
                return fail(bad);
            DialogRequest::Filter filter{f["name"].get<std::string>(), {}};
            for (auto& e : f["extensions"]) {
                if (!e.is_string()) return fail(bad);
                filter.extensions.push_back(e.get<std::string>());
            }
            request.filters.push_back(std::move(filter));
        }
    }
    return request;
}

}  // namespace

bool opener_allows(std::string_view url) {
    std::string scheme = scheme_of(url);
    return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

void HostServices::register_opener(CommandSurface& commands) {
    commands.add("opener_open_url", [this](const Json& args) -> Result<Json> {
        auto url = arg_text(args, "opener_open_url", "url");
        if (!url) return fail(url.error());
        if (!opener_allows(*url))
            return fail("open " + *url + ": only http, https, mailto and tel links can be opened");
        auto opened = shell_.open_uri(*url);
        if (!opened) return fail(opened.error());
        return Json(nullptr);
    });
    commands.add("opener_reveal", [this](const Json& args) -> Result<Json> {
        auto path = arg_text(args, "opener_reveal", "path");
        if (!path) return fail(path.error());
        auto shown = shell_.reveal_path(*path);
        if (!shown) return fail(shown.error());
        return Json(nullptr);
    });
}

Json dialog_answer_json(DialogRequest::Kind kind, bool multiple, const DialogAnswer& answer) {
    using Kind = DialogRequest::Kind;
    // Message and Confirm answer with agreed. For the other kinds, an empty path list means the
    // dialog was cancelled and answers null.
    if (kind == Kind::Message || kind == Kind::Confirm) return answer.agreed;
    if (answer.paths.empty()) return nullptr;
    // Save answers with a single path even when multiple was asked for; OpenFile and OpenFolder
    // with multiple set return the whole list.
    if (multiple && kind != Kind::Save) return answer.paths;
    return answer.paths.front();
}

void HostServices::register_dialogs(CommandSurface& commands) {
    using Kind = DialogRequest::Kind;
    for (auto [name, kind] : {std::pair{"dialog_open", Kind::OpenFile}, std::pair{"dialog_save", Kind::Save},
                              std::pair{"dialog_message", Kind::Message}, std::pair{"dialog_confirm", Kind::Confirm}}) {
        commands.add_async(name, [this, name, kind](const Json& args, CommandSurface::Reply reply) {
            auto request = dialog_request(args, name, kind);
            if (!request) return reply(fail(request.error()));
            shell_.dialog(*request,
                          [reply, kind = request->kind, multiple = request->multiple](Result<DialogAnswer> answer) {
                              // The reply carries the answer already serialised as JSON text.
                              if (answer) reply(json_text(dialog_answer_json(kind, multiple, *answer)));
                              else reply(fail(answer.error()));
                          });
        });
    }
}

void HostServices::register_deep_links(CommandSurface& commands) {
    commands.add("deep_link_get_current", [this](const Json&) -> Result<Json> {
        // Null when no links arrived at launch, otherwise the stored list; reading the list does
        // not clear it.
        if (launch_links_.empty()) return Json(nullptr);
        return Json(launch_links_);
    });
}

void HostServices::links_received(const std::vector<std::string>& links, bool at_launch) {
    if (links.empty()) return;
    if (at_launch) {
        // Launch links are appended, so several deliveries at launch all stay available.
        launch_links_.insert(launch_links_.end(), links.begin(), links.end());
        return;
    }
    shell_.emit(kMainWindow, kDeepLinkEvent, json_text(Json(links)));
}

void HostServices::register_oauth_redirect(CommandSurface& commands) {
    commands.add("oauth_start", [this](const Json&) -> Result<Json> {
        auto port = oauth_.start();
        if (!port) return fail(port.error());
        return Json(*port);
    });
    commands.add("oauth_cancel", [this](const Json& args) -> Result<Json> {
        // The port is the one that oauth_start returned.
        auto port = arg_port(args, "oauth_cancel", "port");
        if (!port) return fail(port.error());
        oauth_.cancel(*port);
        return Json(nullptr);
    });
}

void HostServices::register_updater(CommandSurface& commands) {
    // Network work must not hold the main thread; the bridge takes answers
    // from any thread.
    commands.add_async("updater_check", [updater = updater_](const Json&, CommandSurface::Reply reply) {
        std::thread([updater, reply = std::move(reply)] {
            auto offer = updater->check();
            if (offer) reply(json_text(*offer));
            else reply(fail(offer.error()));
        }).detach();
    });
    commands.add_async("updater_download_and_install",
                       [&shell = shell_, updater = updater_](const Json&, CommandSurface::Reply reply) {
                           std::thread([&shell, updater, reply = std::move(reply)] {
                               // Download progress goes to the main window as
                               // kUpdaterDownloadEvent, with its payload serialised.
                               auto installed = updater->download_and_install([&shell](const Json& payload) {
                                   shell.emit(kMainWindow, kUpdaterDownloadEvent, json_text(payload));
                               });
                               if (installed) reply(std::string("null"));
                               else reply(fail(installed.error()));
                           }).detach();
                       });
}

void HostServices::register_process(CommandSurface& commands) {
    commands.add("process_restart", [this](const Json&) -> Result<Json> {
        auto restarted = shell_.restart();
        if (!restarted) return fail(restarted.error());
        return Json(nullptr);
    });
}

void HostServices::register_shell_basics(CommandSurface& commands) {
    commands.add("app_version", [](const Json&) -> Result<Json> { return Json(KELVANE_VERSION); });
    commands.add("event_emit", [this](const Json& args) -> Result<Json> {
        auto event = arg_text(args, "event_emit", "event");
        if (!event) return fail(event.error());
        auto payload = args.find("payload");
        // A missing payload is sent as the JSON text null; the event name is passed through
        // without being checked against any list.
        shell_.emit(kMainWindow, *event, payload == args.end() ? "null" : json_text(*payload));
        return Json(nullptr);
    });
    // Each window command maps to one WindowControl, applied to the main window, and answers null.
    for (auto [name, control] :
         {std::pair{"window_close", WindowControl::Close}, std::pair{"window_minimize", WindowControl::Minimize},
          std::pair{"window_toggle_maximize", WindowControl::ToggleMaximize},
          std::pair{"window_start_drag", WindowControl::StartDrag}}) {
        commands.add(name, [this, control](const Json&) -> Result<Json> {
            auto done = shell_.window_control(kMainWindow, control);
            if (!done) return fail(done.error());
            return Json(nullptr);
        });
    }
}

}  // namespace kelvane
