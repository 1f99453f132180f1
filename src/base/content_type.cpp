/*
 * Maps a path's extension, with ASCII letters lowered, to a content type through a fixed table,
 * falling back to application/octet-stream.
 */
#include "base/content_type.hpp"

#include <array>
#include <string>
#include <utility>

namespace kelvane {

std::string_view content_type_for(std::string_view rel_path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> table{{
        {"html", "text/html"},
        {"htm", "text/html"},
        {"css", "text/css"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"json", "application/json"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"ico", "image/x-icon"},
        {"txt", "text/plain"},
        {"xml", "application/xml"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
    }};
    auto dot = rel_path.rfind('.');
    // With no dot the whole path counts as the extension, so a file named "json" maps to
    // application/json. A trailing dot gives an empty extension and the fallback.
    std::string_view ext = dot == std::string_view::npos ? rel_path : rel_path.substr(dot + 1);
    std::string lower(ext);
    for (auto& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Linear scan of the 18 entries; the first match wins.
    for (auto& [e, type] : table)
        if (e == lower) return type;
    return "application/octet-stream";
}

}  // namespace kelvane
