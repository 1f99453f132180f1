#pragma once
#include <optional>

#include "shell/command_surface.hpp"

namespace kelvane::testing {

// Calls a command and waits for its answer (all test commands answer at once).
inline Result<std::string> call(const CommandSurface& commands, std::string_view name, const Json& args,
                                std::string_view window = kMainWindow) {
    std::optional<Result<std::string>> answer;
    commands.call(window, name, args, [&](Result<std::string> r) { answer = std::move(r); });
    return answer.value_or(fail("no answer"));
}

}  // namespace kelvane::testing
