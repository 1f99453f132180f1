/*
 * Makes the GTK backend's decisions that need no toolkit: it recognises URIs and the app's scheme,
 * writes file-chooser patterns and the desktop entry, and maps request paths to embedded files and
 * their content types. The character helpers work on ASCII only, so their results do not depend on
 * the process locale.
 */
#include "shell/gtk/helpers.hpp"

#include "base/product.hpp"
#include "base/content_type.hpp"
#include "base/embedded_files.hpp"

namespace kelvane::gtk {

namespace {

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_alnum(char c) { return ascii_alpha(c) || (c >= '0' && c <= '9'); }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Compares the tail of text with suffix, ignoring ASCII case, so "MAP.WASM" ends with ".wasm"; a
// suffix longer than the text never matches.
bool ends_with_ci(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (ascii_lower(text[text.size() - suffix.size() + i]) != ascii_lower(suffix[i])) return false;
    return true;
}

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

}  // namespace

bool looks_like_uri(std::string_view arg) {
    auto colon = arg.find(':');
    // The scheme needs at least two characters before the colon and must begin with a letter, so
    // C:\dir is not taken as a URI while mailto:x is.
    if (colon == std::string_view::npos || colon < 2) return false;
    if (!ascii_alpha(arg[0])) return false;
    for (char c : arg.substr(0, colon))
        if (!ascii_alnum(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

std::string file_pattern_for(std::string_view extension) {
    std::string out = "*.";
    for (char c : extension) {
        if (ascii_alpha(c)) {
            out += '[';
            out += ascii_lower(c);
            out += ascii_upper(c);
            out += ']';
        } else {
            // Digits and other characters are copied as they are; an empty extension gives "*.".
            out += c;
        }
    }
    return out;
}

// The Exec line ends in %u, the field code through which the launcher hands one URL to the
// program. MimeType registers the entry as the x-scheme-handler for the link scheme.
std::string desktop_entry_text(const std::filesystem::path& exe) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           std::string(kProductName) +
           "\n"
           "Exec=" +
           exec_argument(exe.string()) +
           " %u\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "MimeType=x-scheme-handler/" +
           std::string(kLinkScheme) + ";\n";
}

bool is_app_page(std::string_view uri) { return uri.starts_with(kMainUrl); }

bool is_app_scheme(std::string_view uri) {
    // Schemes compare without case (RFC 3986), and leading blanks are dropped by URL parsers.
    while (!uri.empty() && static_cast<unsigned char>(uri.front()) <= ' ') uri.remove_prefix(1);
    // Leading control characters and blanks (bytes up to 0x20) are skipped first. The scheme must
    // then be followed directly by a colon, and the input's letters are lowered before they are
    // compared with kAppScheme.
    if (uri.size() <= kAppScheme.size() || uri[kAppScheme.size()] != ':') return false;
    for (std::size_t i = 0; i < kAppScheme.size(); ++i)
        if (ascii_lower(uri[i]) != kAppScheme[i]) return false;
    return true;
}

std::optional<std::string> app_file_for(std::string_view request_path) {
    while (!request_path.empty() && request_path.front() == '/') request_path.remove_prefix(1);
    std::string rel(request_path);
    if (rel.empty()) rel = "index.html";
    if (embedded_file_exists(rel)) return rel;
    auto slash = rel.rfind('/');
    std::string_view last =
        slash == std::string::npos ? std::string_view(rel) : std::string_view(rel).substr(slash + 1);
    // A missing path whose last segment has no dot, such as /settings/about, is treated as a
    // client-side route and gets index.html; a missing /app.js gives nullopt.
    if (last.find('.') == std::string_view::npos) return std::string("index.html");
    return std::nullopt;
}

std::string app_content_type(std::string_view rel_path) {
    if (ends_with_ci(rel_path, ".wasm")) return "application/wasm";
    if (ends_with_ci(rel_path, ".map")) return "application/json; charset=utf-8";
    std::string type(content_type_for(rel_path));
    bool text =
        type.starts_with("text/") || type == "application/json" || type == "application/xml" || type == "image/svg+xml";
    return text ? type + "; charset=utf-8" : type;
}

}  // namespace kelvane::gtk
