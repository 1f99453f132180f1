// Handing URIs and files to the desktop.
#include <gio/gio.h>

#include <iostream>
#include <memory>

#include "shell/gtk/gtk_shell.hpp"

namespace kelvane::gtk {

namespace {

// GIO sets error whenever the launch fails; its message is copied into the failure text before the
// error is freed.
Result<void> launch(const std::string& uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
    std::string text = "cannot open " + uri + ": " + error->message;
    g_error_free(error);
    return fail(text);
}

std::string file_uri(const std::filesystem::path& path) {
    // g_filename_to_uri returns null when it cannot convert the path, which gives an empty string
    // here.
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string out = uri ? uri : "";
    g_free(uri);
    return out;
}

}  // namespace

Result<void> GtkShell::open_uri_impl(std::string_view uri) { return launch(std::string(uri)); }

// Asks the file manager over the session bus to show the item selected. With no bus, the parent
// folder is opened instead, and if the bus call fails later the callback opens the parent folder.
// The result is success as soon as the call has been sent.
Result<void> GtkShell::reveal_path_impl(const std::filesystem::path& path) {
    std::string parent = file_uri(path.parent_path());

    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return launch(parent);
    const char* uris[] = {nullptr, nullptr};
    std::string item = file_uri(path);
    uris[0] = item.c_str();
    // Asynchronous: a file manager that is not running may take a while to start.
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes ownership of the heap copy of the parent's URI passed as user data, so it is
            // freed on both the success and the failure path.
            std::unique_ptr<std::string> folder(static_cast<std::string*>(data));
            GError* error = nullptr;
            GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (answer) {
                g_variant_unref(answer);
                return;
            }
            g_error_free(error);
            if (auto opened = launch(*folder); !opened) std::cerr << "kelvane: " << opened.error() << "\n";
        },
        new std::string(parent));
    g_object_unref(bus);
    return {};
}

}  // namespace kelvane::gtk
