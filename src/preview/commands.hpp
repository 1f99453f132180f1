#pragma once
// The preview server's command: open_preview.
#include <memory>

#include "shell/command_surface.hpp"
#include "shell/shell.hpp"

namespace kelvane {

class Previews;

// `previews` is filled in by the set-up step; until then the command fails.
void register_preview_commands(CommandSurface& commands, Shell& shell, const std::shared_ptr<Previews>& previews);

}  // namespace kelvane
