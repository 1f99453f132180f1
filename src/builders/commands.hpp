#pragma once
#include "shell/command_surface.hpp"
#include "shell/shell.hpp"

namespace kelvane {

// The builder commands: list_builders, read_builder_package, install_builder,
// register_local_builder, uninstall_builder.
void register_builder_commands(CommandSurface& commands, Shell& shell);

}  // namespace kelvane
