#pragma once
// app://kelvane/<path>: the page's files, from the executable.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/product.hpp"

struct _WebKitWebContext;
struct _WebKitWebView;

namespace kelvane::gtk {

// `may_load` says whether a request's web view (null when WebKit names none)
// may have the app's files; every other one is refused.
void register_app_scheme(_WebKitWebContext* context, std::function<bool(_WebKitWebView*)> may_load);

}  // namespace kelvane::gtk
