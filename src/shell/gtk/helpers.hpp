#pragma once
// The GTK backend's decisions that need no toolkit: built as a library of its
// own so the tests reach them without a display.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane::gtk {

// "scheme:…" as RFC 3986 spells it (two letters at least, so "C:" is a drive):
// what the command line may hand on as a link.
bool looks_like_uri(std::string_view arg);

// A case-insensitive GTK 3 file pattern for an extension: "md" -> "*.[mM][dD]".
std::string file_pattern_for(std::string_view extension);

// The desktop entry's text for an executable at `exe`.
std::string desktop_entry_text(const std::filesystem::path& exe);

// Whether a web view's address is one of the app's own pages.
bool is_app_page(std::string_view uri);
// Whether an address is of the app's scheme, whatever its host: only the
// window with the bridge may load those.
bool is_app_scheme(std::string_view uri);

// The embedded path served for a request path ("/x/y", decoded): "" and
// extension-less client-side routes fall back to index.html.
std::optional<std::string> app_file_for(std::string_view request_path);
// content_type_for plus the types only the page needs, with a charset for text.
std::string app_content_type(std::string_view rel_path);

}  // namespace kelvane::gtk
