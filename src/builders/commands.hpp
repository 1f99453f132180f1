#pragma once
#include "lib/command_surface.hpp"
#include "shell/shell.hpp"

namespace kelvane {

// The builder and site output commands: dump_graph, write_site_build,
// read_build_output, build_site, list_builders, read_builder_package,
// install_builder, register_local_builder, uninstall_builder.
void register_builder_commands(CommandSurface& commands, Shell& shell);

}  // namespace kelvane
