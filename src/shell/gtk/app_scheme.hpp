#pragma once
// app://kelvane/<path>: the page's files, from the executable.
#include <optional>
#include <string>
#include <string_view>

#include "base/product.hpp"

struct _WebKitWebContext;

namespace kelvane::gtk {


// The embedded path served for a request path ("/x/y", decoded): "" and
// extension-less client-side routes fall back to index.html.
std::optional<std::string> app_file_for(std::string_view request_path);
// content_type_for plus the types only the page needs, with a charset for text.
std::string app_content_type(std::string_view rel_path);

void register_app_scheme(_WebKitWebContext* context);

}  // namespace kelvane::gtk
