#pragma once
// The desktop entry that lets the system hand kelvane: links to the app.
#include <filesystem>
#include <string>

namespace kelvane::gtk {

// Writes <user data dir>/applications/kelvane.desktop when its content differs,
// unless this executable is the one an installed com.kelvane.app.desktop starts.
void install_desktop_entry();

}  // namespace kelvane::gtk
