/*
 * Tests build_site for a builder that is an npm package, copied from the npm-builder fixture into
 * the builders tree of a temporary data folder. A build writes the payload to the manifest's input
 * path inside the builder folder, and runs npm install unless node_modules already exists. It then
 * runs the manifest's build command, split into words with no shell, and answers the output path;
 * read_build_output later reads the files there as base64. Each test rewrites the manifest as
 * needed and may put a recording npm script first on PATH. The last tests pin the error texts, the
 * descriptors a child inherits, and the input path staying inside the builder folder.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

#include "base/base64.hpp"
#include "lib/package_build.hpp"
#include "lib/site_output.hpp"
#include "temp_data_dir.hpp"

using namespace kelvane;
using kelvane::testing::builder_manifest;
using kelvane::testing::read_text;
using kelvane::testing::ScopedEnv;
using kelvane::testing::write_script;
using kelvane::testing::write_text;
namespace fs = std::filesystem;

namespace {

const fs::path kFixture = fs::path(__FILE__).parent_path() / "fixtures" / "npm-builder";
// This payload has two @graph items, which the fixture's build turns into "<h1>2 items</h1>".
constexpr const char* kPayload = R"({"@context": {}, "@graph": [{"@id": "a"}, {"@id": "b"}]})";

struct PackageBuild : kelvane::testing::DataDirTest {
    // The builder id "fixture:npm-builder" is expected to resolve to this folder, as the answer
    // paths below show.
    fs::path dir = builders_root() / "github.com" / "o" / "npm-builder";
    fs::path bin = tmp.path() / "bin";
    // This is declared before log_env, because members are built in declaration order and log_env
    // reads this path.
    fs::path npm_log = tmp.path() / "npm.log";
    // npm must not reach the network, and says less when it does not try.
    ScopedEnv offline{"npm_config_offline", "true"};
    ScopedEnv no_audit{"npm_config_audit", "false"};
    ScopedEnv no_fund{"npm_config_fund", "false"};
    ScopedEnv no_notifier{"npm_config_update_notifier", "false"};
    ScopedEnv log_env{"NPM_LOG", npm_log.string()};

    // The fixture is copied fresh for every test, so changes to the manifest and build leftovers
    // never carry over.
    PackageBuild() {
        fs::create_directories(dir.parent_path());
        fs::copy(kFixture, dir, fs::copy_options::recursive);
        fs::create_directories(bin);
    }
    // Rewrites the fixture's manifest with some members replaced.
    void manifest(const Json& changes) {
        // Only top-level members are replaced; the rest of the manifest stays as shipped.
        auto m = Json::parse(read_text(dir / "driftmark.theme.json"));
        for (auto& [k, v] : changes.items()) m[k] = v;
        write_text(dir / "driftmark.theme.json", m.dump(2));
    }
    // A stand-in npm first on the search path, recording that it ran.
    ScopedEnv stand_in_npm(int exit_code) {
        write_script(bin / "npm", "echo \"$@\" >> \"$NPM_LOG\"\nexit " + std::to_string(exit_code) + "\n");
        return ScopedEnv("PATH", bin.string() + ":" + std::getenv("PATH"));
    }
    Result<std::string> build(const std::string& id = "fixture:npm-builder") {
        return build_site(data_dir, id, kPayload);
    }
};

TEST_F(PackageBuild, RunsTheRealNpmInstallAndBuildCommandInTheBuilderDirectory) {
    // Without node_modules, the real npm install must run, offline because of the settings above.
    ASSERT_FALSE(fs::exists(dir / "node_modules"));
    auto answer = build();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, (dir / "out").string());
    EXPECT_EQ(read_text(dir / "data" / "in" / "site.json"), kPayload) << "the input's sub-folders are created";
    EXPECT_TRUE(fs::exists(dir / "package-lock.json")) << "npm install ran in the builder directory";
    EXPECT_EQ(read_text(dir / "out" / "index.html"), "<h1>2 items</h1>");
    // Runs of white space (a no-break space too) separate words; quotes are ordinary characters.
    EXPECT_EQ(Json::parse(read_text(dir / "out" / "posts" / "args.json")),
              Json::parse(R"(["--title", "\"Two", "Words\"", "last"])"));

    auto files = read_build_output(data_dir, "fixture:npm-builder");
    ASSERT_TRUE(files) << files.error();
    std::map<std::string, std::string> got;
    // rel_path uses forward slashes, as the key "posts/args.json" shows.
    for (auto& f : *files) got[f.rel_path] = *base64_decode(f.base64);
    EXPECT_EQ(got.at("index.html"), "<h1>2 items</h1>");
    EXPECT_TRUE(got.contains("posts/args.json"));
}

TEST_F(PackageBuild, AnExistingDependenciesFolderSkipsNpmInstall) {
    fs::create_directories(dir / "node_modules");
    auto path = stand_in_npm(1);  // would fail the build if it ran
    auto answer = build();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_FALSE(fs::exists(npm_log));
}

TEST_F(PackageBuild, AFailingNpmInstallStopsBeforeTheBuild) {
    auto path = stand_in_npm(1);
    auto answer = build();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "npm install failed: code 1");
    EXPECT_EQ(read_text(npm_log), "install\n");
    // The input is written before npm install runs, so it is already there when install fails.
    EXPECT_EQ(read_text(dir / "data" / "in" / "site.json"), kPayload) << "the input file stays written";
    EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST_F(PackageBuild, NpmThatCannotStart) {
    // With no npm anywhere on PATH, spawning fails, and the system's error text is added to the
    // message.
    ScopedEnv path("PATH", (tmp.path() / "nothing-here").string());
    EXPECT_EQ(build().error(), "spawn npm install: No such file or directory");
}

TEST_F(PackageBuild, TheBuildCommandsExitStatusAndStartFailures) {
    fs::create_directories(dir / "node_modules");
    const std::pair<std::string, std::string> cases[] = {
        {"node exit.mjs 2", "`node exit.mjs 2` failed: code 2"},
        {"node exit.mjs kill", "`node exit.mjs kill` failed: no code (ended by a signal)"},
        {"no-such-program --x", "spawn `no-such-program --x`: No such file or directory"},
        {"./exit.mjs 0", "spawn `./exit.mjs 0`: Permission denied"},  // found in the builder directory, not executable
        {"echo $HOME > gone", ""},                                    // no shell: the words are echo's arguments
    };
    for (auto& [command, error] : cases) {
        manifest({{"build", command}});
        auto answer = build();
        if (error.empty()) {
            ASSERT_TRUE(answer) << command << ": " << answer.error();
            EXPECT_FALSE(fs::exists(dir / "gone")) << "no redirection happened";
        } else {
            ASSERT_FALSE(answer) << command;
            EXPECT_EQ(answer.error(), error);
        }
    }
}

TEST_F(PackageBuild, AnEmptyBuildCommandFailsAfterNpmInstall) {
    // The three commands are empty, ASCII white space, and a no-break space followed by an
    // ideographic space. All three count as empty.
    for (const char* command : {"", " \t\n ", "\u00a0\u3000"}) {
        // The log is cleared each round, so it shows only that round's install.
        fs::remove(npm_log);
        manifest({{"build", command}});
        auto path = stand_in_npm(0);
        auto answer = build();
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), "empty build command");
        EXPECT_EQ(read_text(npm_log), "install\n") << "npm install ran first";
    }
}

TEST_F(PackageBuild, TheBuildCommandInheritsOnlyTheStandardStreams) {
    fs::create_directories(dir / "node_modules");
    // A listening socket and a file left open across exec, as a careless
    // library in the host might leave them.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    // Neither descriptor is opened close-on-exec, so only the build's own spawning can keep them
    // from the child.
    int file = ::open((tmp.path() / "held").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(file, 0);

    // ls holds one descriptor of its own on the folder it lists, which is why one extra descriptor
    // is allowed below.
    write_script(dir / "list-fds", "exec ls -l /proc/self/fd > fds.txt\n");
    manifest({{"build", "./list-fds"}});
    auto answer = build();
    ::close(listener);
    ::close(file);
    ASSERT_TRUE(answer) << answer.error();

    // Beyond the standard streams the child may hold only the folder ls is listing.
    std::istringstream listing(read_text(dir / "fds.txt"));
    std::vector<int> seen;
    for (std::string line; std::getline(listing, line);) {
        auto arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        auto name_start = line.rfind(' ', arrow - 1) + 1;
        // In an `ls -l` line such as "... 3 -> /proc/123/fd", the descriptor number is the word
        // just before the arrow.
        int fd = std::stoi(line.substr(name_start, arrow - name_start));
        std::string target = line.substr(arrow + 4);
        seen.push_back(fd);
        if (fd > 2) EXPECT_TRUE(target.starts_with("/proc/") && target.ends_with("/fd")) << line;
    }
    std::sort(seen.begin(), seen.end());
    ASSERT_GE(seen.size(), 3u);
    // Descriptors 0, 1 and 2 must be present, and at most one more, the one ls is listing.
    EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + 3), (std::vector<int>{0, 1, 2}));
    EXPECT_LE(seen.size(), 4u);
}

TEST_F(PackageBuild, ASuccessfulBuildWithoutOutputStillAnswersThePath) {
    fs::create_directories(dir / "node_modules");
    manifest({{"build", "node exit.mjs 0"}, {"outputPath", "public/site"}});
    auto answer = build();
    ASSERT_TRUE(answer) << answer.error();
    // A build that writes nothing still answers the output path, here a nested outputPath.
    EXPECT_EQ(*answer, (dir / "public/site").string());
    // The missing output is reported only when it is read.
    EXPECT_EQ(read_build_output(data_dir, "fixture:npm-builder").error(),
              "no build output at " + (dir / "public/site").string());
}

TEST_F(PackageBuild, InputFileFaults) {
    fs::create_directories(dir / "node_modules");
    EXPECT_EQ(build("fixture:other").error(), "unknown builder: fixture:other");

    write_text(dir / "blocker", "a file");
    manifest({{"inputPath", "blocker/site.json"}});
    auto blocked = build();
    ASSERT_FALSE(blocked);
    // An input path under a regular file fails while creating its folder; the system's text
    // follows the colon.
    EXPECT_TRUE(blocked.error().starts_with("create " + (dir / "blocker").string() + ": ")) << blocked.error();

    fs::create_directories(dir / "taken");
    manifest({{"inputPath", "taken"}});
    // An input path that names an existing folder fails at the write.
    EXPECT_EQ(build().error(), "write " + (dir / "taken").string() + ": Is a directory");
}

TEST_F(PackageBuild, TheInputFileCannotLandOutsideTheBuilderDirectory) {
    fs::create_directories(dir / "node_modules");
    fs::create_directories(tmp.path() / "victim");
    fs::create_directory_symlink(tmp.path() / "victim", dir / "link");
    // The three inputs climb out with "..", lead outside through a symlinked folder, and give an
    // absolute path. Each must be refused before anything is written.
    const std::vector<std::string> inputs = {"../../../../../escape.json", "link/site.json",
                                             (tmp.path() / "abs.json").string()};
    for (auto& input : inputs) {
        manifest({{"inputPath", input}});
        auto answer = build();
        ASSERT_FALSE(answer) << input;
        EXPECT_EQ(answer.error(), "unsafe path: " + input);
    }
    // These checks show that no refused input left a file behind.
    EXPECT_TRUE(fs::is_empty(tmp.path() / "victim"));
    EXPECT_FALSE(fs::exists(tmp.path() / "abs.json"));
    EXPECT_FALSE(fs::exists(tmp.path() / "escape.json"));
}

}  // namespace
