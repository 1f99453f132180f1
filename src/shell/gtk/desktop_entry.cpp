#include "shell/gtk/desktop_entry.hpp"

#include <gio/gio.h>
#include <gio/gdesktopappinfo.h>

#include <iostream>
#include <system_error>

#include "base/product.hpp"
#include "shell/gtk/helpers.hpp"

namespace kelvane::gtk {

namespace {

std::string scheme_handler_type() { return "x-scheme-handler/" + std::string(kLinkScheme); }
std::string desktop_file_name() { return std::string(kProgramName) + ".desktop"; }

// An installed copy is started by the entry installed with it, named after the
// application id; an entry of its own would only compete with that one.
bool started_by_installed_entry(const char* exe) {
    GDesktopAppInfo* installed = g_desktop_app_info_new((std::string(kBundleId) + ".desktop").c_str());
    if (!installed) return false;
    const char* command = g_app_info_get_executable(G_APP_INFO(installed));
    char* path = command ? g_find_program_in_path(command) : nullptr;
    std::error_code error;
    bool same = path && std::filesystem::equivalent(path, exe, error);
    g_free(path);
    g_object_unref(installed);
    return same;
}

}  // namespace

void install_desktop_entry() {
    char* exe = g_file_read_link("/proc/self/exe", nullptr);
    if (!exe) return;
    if (started_by_installed_entry(exe)) {
        g_free(exe);
        return;
    }
    std::string text = desktop_entry_text(exe);
    g_free(exe);

    std::filesystem::path dir = std::filesystem::path(g_get_user_data_dir()) / "applications";
    std::filesystem::path file = dir / desktop_file_name();
    char* old = nullptr;
    gsize old_size = 0;
    bool same = g_file_get_contents(file.c_str(), &old, &old_size, nullptr) && std::string_view(old, old_size) == text;
    g_free(old);
    if (same) return;

    GError* error = nullptr;
    if (g_mkdir_with_parents(dir.c_str(), 0755) != 0 ||
        !g_file_set_contents(file.c_str(), text.data(), static_cast<gssize>(text.size()), &error)) {
        std::cerr << "kelvane: cannot write " << file << ": " << (error ? error->message : g_strerror(errno)) << "\n";
        if (error) g_error_free(error);
        return;
    }
    // GIO finds handlers through mimeinfo.cache, which only desktop tools
    // rebuild; a default in mimeapps.list works without it. A handler the
    // user chose is kept.
    if (GAppInfo* current = g_app_info_get_default_for_uri_scheme(std::string(kLinkScheme).c_str())) {
        g_object_unref(current);
        return;
    }
    if (GDesktopAppInfo* entry = g_desktop_app_info_new(desktop_file_name().c_str())) {
        if (!g_app_info_set_as_default_for_type(G_APP_INFO(entry), scheme_handler_type().c_str(), &error)) {
            std::cerr << "kelvane: cannot register the " << kLinkScheme << ": scheme: " << error->message << "\n";
            g_error_free(error);
        }
        g_object_unref(entry);
    }
}

}  // namespace kelvane::gtk
