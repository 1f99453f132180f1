#include "base/process.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>

#include "base/file_io.hpp"

extern char** environ;

namespace kelvane {

namespace {
// Owns the spawn settings, so every early return frees them.
struct SpawnSettings {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSettings() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
};
}  // namespace

std::string exit_status_text(const ExitStatus& status) {
    if (status.code) return "code " + std::to_string(*status.code);
    return "no code (ended by a signal)";
}

Result<ExitStatus> run_program(const std::string& program, const std::vector<std::string>& args,
                               const std::filesystem::path& working_dir) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    SpawnSettings spawn;
    if (!working_dir.empty()) {
        if (int error = posix_spawn_file_actions_addchdir_np(&spawn.actions, working_dir.c_str()))
            return fail("set working folder " + working_dir.string() + ": " + errno_text(error));
    }
    // The child gets the standard streams and nothing else: no listener, file
    // or pipe the host holds, whether or not it was opened close-on-exec.
    if (int error = posix_spawn_file_actions_addclosefrom_np(&spawn.actions, 3))
        return fail("close inherited descriptors: " + errno_text(error));

    // The child starts with default signal handling, whatever the toolkit set.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&spawn.attr, &none);
    posix_spawnattr_setsigdefault(&spawn.attr, &defaults);
    posix_spawnattr_setflags(&spawn.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    int error = posix_spawnp(&pid, program.c_str(), &spawn.actions, &spawn.attr, argv.data(), environ);
    if (error != 0) return fail(errno_text(error));

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return fail(errno_text(errno));
    }
    if (WIFEXITED(status)) return ExitStatus{WEXITSTATUS(status)};
    return ExitStatus{};
}

}  // namespace kelvane
