#include "shell/gtk/desktop_entry.hpp"

#include <gio/gio.h>
#include <gio/gdesktopappinfo.h>

#include <iostream>

#include "base/product.hpp"

namespace kelvane::gtk {

namespace {

// Exec quoting of the Desktop Entry format, then its string escaping.
std::string exec_argument(const std::string& path) {
    bool plain = path.find_first_of(" \t\n\"'\\><~|&;$*?#()`%=") == std::string::npos;
    std::string quoted;
    if (plain) {
        quoted = path;
    } else {
        quoted = "\"";
        for (char c : path) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
            quoted += c;
        }
        quoted += "\"";
    }
    std::string out;
    for (char c : quoted) {
        if (c == '\\') out += "\\\\";
        else if (c == '%') out += "%%";
        else out += c;
    }
    return out;
}

std::string scheme_handler_type() { return "x-scheme-handler/" + std::string(kLinkScheme); }
std::string desktop_file_name() { return std::string(kProgramName) + ".desktop"; }

}  // namespace

std::string desktop_entry_text(const std::filesystem::path& exe) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + std::string(kProductName) + "\n"
           "Exec=" + exec_argument(exe.string()) + " %u\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "MimeType=" + scheme_handler_type() + ";\n";
}

void install_desktop_entry() {
    char* exe = g_file_read_link("/proc/self/exe", nullptr);
    if (!exe) return;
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
