#pragma once
// A throw-away application data directory per test, and small file helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "fake_shell.hpp"
#include "base/json.hpp"

namespace kelvane::testing {

namespace fs = std::filesystem;

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        ::setenv(name_.c_str(), value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

class TempDir {
public:
    explicit TempDir(const fs::path& base = fs::temp_directory_path()) {
        std::string pattern = (base / "kelvane-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        // Read-only folders made by a test must not keep their files.
        for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A memory-backed folder when there is one: thousands of small writes and
// removals on the disk here take seconds of waiting for no gain.
inline fs::path memory_backed_temp_base() {
    std::error_code ec;
    if (fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
    return fs::temp_directory_path();
}

inline void write_text(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An executable shell script, for stand-ins of outside programs.
inline void write_script(const fs::path& file, std::string_view body) {
    write_text(file, "#!/bin/sh\n" + std::string(body));
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

inline constexpr uid_t kNobody = 65534;

// Gives a folder and everything in it to "nobody" when the tests run as root,
// for work that without_privileges does there.
inline void hand_to_nobody(const fs::path& dir) {
    if (::geteuid() != 0) return;
    ::chown(dir.c_str(), kNobody, kNobody);
    for (auto& entry : fs::recursive_directory_iterator(dir)) ::lchown(entry.path().c_str(), kNobody, kNobody);
}

// Runs `work` without the power to ignore permissions: as is when the tests
// are not root, else in a child process that became "nobody". Answers what
// `work` answered.
inline std::string without_privileges(const std::function<std::string()>& work) {
    if (::geteuid() != 0) return work();
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "pipe failed";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        std::string answer = (::setgid(kNobody) == 0 && ::setuid(kNobody) == 0) ? work() : "setuid failed";
        (void)!::write(pipe_fds[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string answer;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return answer;
}

// JSON text of `depth` arrays, one inside the other.
inline std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The parser's refusal of a document nested deeper than the host's cap.
inline bool says_too_deep(const std::string& error) {
    return error.find("parse error at line 1, column ") != std::string::npos &&
           error.ends_with(": syntax error while parsing value - nesting deeper than 512 levels");
}

// A builder manifest with every required member; `extra` adds or replaces members.
inline Json builder_manifest(std::string id, const Json& extra = Json::object()) {
    Json m = {{"id", std::move(id)},
              {"name", "Fixture"},
              {"ontology", "https://vocab.kelvane.app/microblog#"},
              {"inputPath", "data/site.json"},
              {"build", "node build.mjs"},
              {"outputPath", "out"}};
    for (auto& [k, v] : extra.items()) m[k] = v;
    return m;
}

// The application data directory lives in a temporary folder; XDG_DATA_HOME
// points there too, so nothing can reach the user's real one.
struct DataDirTest : ::testing::Test {
    TempDir tmp;
    ScopedEnv xdg{"XDG_DATA_HOME", tmp.path().string()};
    FakeShell shell;
    fs::path data_dir = tmp.path() / "com.kelvane.app";

    DataDirTest() { shell.data_dir = data_dir; }

    fs::path builders_root() const { return data_dir / "builders"; }
    // An installed builder directory with its manifest.
    fs::path install_fixture(const std::string& host, const std::string& owner, const std::string& repo,
                             const Json& manifest) {
        auto dir = builders_root() / host / owner / repo;
        write_text(dir / "driftmark.theme.json", manifest.dump(2));
        return dir;
    }
    // A folder outside the data directory with a builder manifest.
    fs::path local_fixture(const std::string& name, const Json& manifest) {
        auto dir = tmp.path() / "local" / name;
        write_text(dir / "driftmark.theme.json", manifest.dump(2));
        return dir;
    }
};

}  // namespace kelvane::testing
