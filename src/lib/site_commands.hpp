/*
 * Declares the registration of the site output and package build commands.
 */
#pragma once
#include "shell/command_surface.hpp"
#include "shell/shell.hpp"

namespace kelvane {

void register_site_commands(CommandSurface& commands, Shell& shell);

}  // namespace kelvane
