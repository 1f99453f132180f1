#pragma once
// Running an outside program: found through the search path, no shell, the
// host's environment and standard streams inherited, waited for.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace kelvane {

struct ExitStatus {
    std::optional<int> code;  // none when a signal ended the program
    bool success() const { return code == 0; }
};

// "code 1", or a fixed text when there is no code.
std::string exit_status_text(const ExitStatus& status);

// `working_dir` empty keeps the host's. Failure: why the program could not start.
Result<ExitStatus> run_program(const std::string& program, const std::vector<std::string>& args,
                               const std::filesystem::path& working_dir = {});

}  // namespace kelvane
