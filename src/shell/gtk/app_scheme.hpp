#pragma once
// app://kelvane/<path>: the page's files, from the executable.
#include <optional>
#include <string>
#include <string_view>

#include "base/product.hpp"

struct _WebKitWebContext;

namespace kelvane::gtk {

void register_app_scheme(_WebKitWebContext* context);

}  // namespace kelvane::gtk
