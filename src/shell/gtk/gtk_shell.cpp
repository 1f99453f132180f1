// Application life: single instance, links, set-up, the event loop, restart.
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/signals.hpp"

#include <webkit2/webkit2.h>

#include <cstdlib>
#include <iostream>

#include "shell/gtk/app_scheme.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/gtk/desktop_entry.hpp"
#include "shell/gtk/helpers.hpp"

namespace kelvane::gtk {

namespace {

// Always queues the work as an idle source, even on the main thread, so it never runs inside the
// caller. Later it runs once on the default main context.
void invoke_on_main(std::function<void()> work) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace

// A non-empty KELVANE_INSTANCE_ID replaces the application id, so a second copy can register under
// its own single-instance name.
GtkShell::GtkShell(GtkShellOptions options) : options_(std::move(options)) {
    if (const char* id = std::getenv("KELVANE_INSTANCE_ID"); id && *id) options_.application_id = id;
    if (options_.webview_data_dir.empty()) options_.webview_data_dir = default_app_data_dir() / "webview";
}

// The windows are closed before the context and the application are released, because their views
// were made from that context.
GtkShell::~GtkShell() {
    close_all();
    if (context_) g_object_unref(context_);
    if (app_) g_object_unref(app_);
}

std::filesystem::path GtkShell::default_app_data_dir() {
    return std::filesystem::path(g_get_user_data_dir()) / kBundleId;
}

Result<std::filesystem::path> GtkShell::app_data_dir_impl() const { return default_app_data_dir(); }

void GtkShell::run_on_main_impl(std::function<void()> work) { invoke_on_main(std::move(work)); }

// Callable from any thread. The label is copied and the script is built before the hop, because
// the string_views may not outlive this call.
void GtkShell::emit_impl(std::string_view label, std::string_view event, std::string_view payload_json) {
    invoke_on_main([this, label = std::string(label), script = bridge_event_script(event, payload_json)] {
        Window* window = find(label);
        // The window is looked up when the work runs, so an event for a window that has closed by
        // then, or for one without a bridge, is dropped.
        if (!window || !window->options.bridge) return;
        webkit_web_view_evaluate_javascript(window->view, script.c_str(), static_cast<gssize>(script.size()),
                                            std::string(kBridgeWorld).c_str(), nullptr, nullptr, nullptr, nullptr);
    });
}

// Copies every argument after the program name into `argv_` for restart. GApplication gets only
// the program name, the options before "--" other than "--automation", and arguments that
// looks_like_uri accepts anywhere. For example, "--automation -v notes -- -x" sets automation and
// passes only "-v", plus any of the others that look like URIs.
int GtkShell::run_impl(int argc, char** argv, ShellHooks hooks) {
    hooks_ = std::move(hooks);
    // Keep the arguments for restart; hand GApplication only options and URIs.
    std::vector<char*> kept{argv[0]};
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        argv_.emplace_back(argv[i]);
        std::string_view arg = argv[i];
        if (!options_done && arg == "--") options_done = true;
        if (!options_done && arg == "--automation") options_.automation = true;
        else if ((!options_done && arg.starts_with("-")) || looks_like_uri(arg)) kept.push_back(argv[i]);
    }
    // GApplication expects a null-terminated vector, and the count passed below leaves out this
    // final null.
    kept.push_back(nullptr);

    // An invalid id exits with status 2 before any application object exists.
    if (!g_application_id_is_valid(options_.application_id.c_str())) {
        std::cerr << "kelvane: invalid application id " << options_.application_id << "\n";
        return 2;
    }
    // HANDLES_OPEN makes links from the command line, or from later copies, arrive through the
    // "open" signal.
    app_ = gtk_application_new(options_.application_id.c_str(), G_APPLICATION_HANDLES_OPEN);

    g_signal_connect_swapped(app_, "startup", to_callback(+[](GtkShell* self) { self->on_startup(); }), this);
    // The first activation runs set-up. Later ones, such as another copy being started, only bring
    // the main window to the front.
    g_signal_connect_swapped(app_, "activate", to_callback(+[](GtkShell* self) {
                                 if (!self->started_) return self->start({});
                                 if (Window* main = self->find(kMainWindow))
                                     gtk_window_present(GTK_WINDOW(main->window));
                             }),
                             this);
    // Each file is turned back into its URI text. The first delivery starts the app with these
    // links. Later ones reach `on_links` with `false` while the app is already running.
    g_signal_connect(app_, "open", to_callback(+[](GApplication*, GFile** files, gint count, gchar*, GtkShell* self) {
                         std::vector<std::string> links;
                         for (gint i = 0; i < count; ++i) {
                             char* uri = g_file_get_uri(files[i]);
                             links.emplace_back(uri);
                             g_free(uri);
                         }
                         if (!self->started_) return self->start(links);
                         if (self->hooks_.on_links) self->hooks_.on_links(std::move(links), false);
                         if (Window* main = self->find(kMainWindow)) gtk_window_present(GTK_WINDOW(main->window));
                     }),
                     this);

    // Registration here, not inside g_application_run, so a failure is survivable.
    GError* error = nullptr;
    // If registration fails, the app switches to NON_UNIQUE and keeps running as a separate copy
    // instead of exiting.
    if (!g_application_register(G_APPLICATION(app_), nullptr, &error)) {
        std::cerr << "kelvane: running without single instance: " << (error ? error->message : "registration failed")
                  << "\n";
        g_clear_error(&error);
        g_application_set_flags(G_APPLICATION(app_),
                                static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_OPEN | G_APPLICATION_NON_UNIQUE));
    } else if (!g_application_get_dbus_connection(G_APPLICATION(app_))) {
        // Registration succeeded without a session bus, so other copies cannot find this one. This
        // only warns.
        std::cerr << "kelvane: running without single instance: no D-Bus session bus\n";
    }

    // This call returns when the application quits. Any windows still open are closed before the
    // status is chosen.
    int status = g_application_run(G_APPLICATION(app_), static_cast<int>(kept.size()) - 1, kept.data());
    close_all();
    // A non-zero status set by a failed set-up takes priority over the status from
    // g_application_run.
    return exit_status_ ? exit_status_ : status;
}

// GApplication emits "startup" only in the copy that ends up running. This is where the web
// context, with its data directories, the app scheme and automation, is created once.
void GtkShell::on_startup() {
    install_desktop_entry();
    // The installed icon, named after the application id like the desktop entry.
    gtk_window_set_default_icon_name(std::string(kBundleId).c_str());

    auto data_dir = options_.webview_data_dir;
    auto cache_dir = data_dir / "cache";
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    // The context keeps the data manager it needs, so this function's own reference is dropped.
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // Only views that has_bridge accepts can load the app's files.
    register_app_scheme(context_, [this](WebKitWebView* view) { return has_bridge(view); });
    if (options_.automation) enable_automation();
}

void GtkShell::start(const std::vector<std::string>& launch_links) {
    // `started_` is set first, so an activation that arrives during set-up presents the window
    // instead of starting again.
    started_ = true;
    // Launch links are delivered with `true` before `on_setup`, so set-up can already see them.
    if (!launch_links.empty() && hooks_.on_links) hooks_.on_links(launch_links, true);
    if (hooks_.on_setup) {
        // A failed set-up prints its error, sets exit status 1, closes the windows and quits the
        // loop.
        if (auto done = hooks_.on_setup(); !done) {
            std::cerr << "kelvane: " << done.error() << "\n";
            exit_status_ = 1;
            close_all();
            g_application_quit(G_APPLICATION(app_));
        }
    }
}

Result<void> GtkShell::restart_impl() {
    // The file's path rather than /proc/self/exe: the process keeps its name,
    // and an updated executable at the same path is the one started.
    std::string exe = "/proc/self/exe";
    // If the link cannot be read, the literal "/proc/self/exe" path is used instead.
    if (char* target = g_file_read_link("/proc/self/exe", nullptr)) {
        exe = target;
        g_free(target);
        // Linux adds " (deleted)" to the link when the running file has been replaced. Its 10
        // characters are cut off, so the replacement at the same path is the one started.
        if (exe.ends_with(" (deleted)")) exe.resize(exe.size() - 10);
    }
    // The new copy gets the same arguments as the original, including "--automation" and every
    // argument that GApplication was not given.
    std::vector<std::string> args{exe};
    args.insert(args.end(), argv_.begin(), argv_.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Give up the single-instance name first, or the new copy would only
    // forward its activation to this one and exit.
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_))) {
        // The call waits at most 2000 ms. Its result is ignored, so the spawn goes ahead even if
        // the name was not released.
        GVariant* released =
            g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "ReleaseName", g_variant_new("(s)", options_.application_id.c_str()), nullptr,
                                        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (released) g_variant_unref(released);
    }
    GError* error = nullptr;
    // No search flag is given, so `exe` must be a path. If the spawn fails, this copy keeps
    // running and the failure is returned.
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
        std::string text = std::string("restart: ") + error->message;
        g_error_free(error);
        return fail(text);
    }
    // The quit happens only after a successful spawn, so a failed restart leaves the app running.
    g_application_quit(G_APPLICATION(app_));
    return {};
}

}  // namespace kelvane::gtk

namespace kelvane {
// Builds the GTK shell with default options. Its constructor then fills in the instance id and the
// data directory.
std::unique_ptr<Shell> make_shell() { return std::make_unique<gtk::GtkShell>(gtk::GtkShellOptions{}); }
}  // namespace kelvane
