#pragma once
// Captureless lambdas as signal handlers; G_CALLBACK is a macro and splits
// a lambda's body at its commas.
#include <glib-object.h>

namespace kelvane::gtk {

template <class F>
GCallback to_callback(F* function) {
    return reinterpret_cast<GCallback>(function);
}

}  // namespace kelvane::gtk
