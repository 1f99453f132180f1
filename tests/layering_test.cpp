// Folders of the host include one another in one direction only:
// base <- net <- shell <- builders, preview, mcp, updater <- lib <- shell/gtk <- main.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Checks the direction in which source folders include one another. Each folder gets a rank, and a
// file may include a header from its own folder or from a folder of strictly lower rank. refusal
// applies that rule to one pair of paths, and the first test pins it down on fixed cases. The
// second test scans every .cpp and .hpp under src/ and collects each quoted include the rule
// refuses. The third checks that the server tree includes only from base, net and its own folder.
const std::map<std::string, int> kRank = {
    {"base", 0}, {"net", 1},     {"shell", 2}, {"builders", 3},  {"preview", 3},
    {"mcp", 3},  {"updater", 3}, {"lib", 4},   {"shell/gtk", 5}, {"main", 6},
};

// The folder of a path below src/ ("shell/gtk/x.cpp" -> "shell/gtk", "main.cpp" -> "main").
std::optional<std::string> folder_of(const std::string& rel) {
    // This is checked before splitting at the first slash. Otherwise "shell/gtk/x.cpp" would give
    // "shell" and GTK files would rank as shell.
    if (rel.starts_with("shell/gtk/")) return "shell/gtk";
    auto slash = rel.find('/');
    // A top-level file other than main.cpp has no folder. For example, "foo.hpp" gives nullopt,
    // and as an includer it is then refused as unknown.
    if (slash == std::string::npos) return rel == "main.cpp" ? std::optional<std::string>("main") : std::nullopt;
    return rel.substr(0, slash);
}

// Why `from` may not include `header` (both relative to src/), or nothing.
std::optional<std::string> refusal(const std::string& from, const std::string& header) {
    auto a = folder_of(from), b = folder_of(header);
    // The rule is asymmetric: an unknown includer is always refused, but an unknown header (below)
    // is always allowed.
    if (!a || !kRank.contains(*a)) return "file outside the known folders";
    if (!b || !kRank.contains(*b)) return std::nullopt;  // generated or system headers
    // Within one folder, any include is allowed, whatever the rank.
    if (*a == *b) return std::nullopt;
    // The comparison is strict, so folders of equal rank may not include each other. For example,
    // preview (3) including mcp (3) falls through to the refusal.
    if (kRank.at(*b) < kRank.at(*a)) return std::nullopt;
    return *a + " may not include from " + *b;
}

TEST(Layering, TheRuleItselfAllowsDownwardIncludesOnly) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"lib/host.cpp", "builders/commands.hpp", true},   {"builders/commands.cpp", "lib/site_output.hpp", false},
        {"net/http_server.cpp", "base/json.hpp", true},    {"base/json.hpp", "net/http_server.hpp", false},
        {"preview/previews.cpp", "mcp/mcp.hpp", false},    {"shell/shell.hpp", "shell/gtk/gtk_shell.hpp", false},
        {"shell/gtk/bridge.cpp", "shell/shell.hpp", true}, {"main.cpp", "lib/host.hpp", true},
        {"shell/shell.cpp", "lib/host.hpp", false},        {"mcp/mcp.cpp", "mcp/reply_channel.hpp", true},
        {"lib/host.cpp", "updater/updater.hpp", true},     {"updater/updater.cpp", "lib/host.hpp", false},
    };
    // An empty optional from refusal means allowed; on a mismatch, the pair is printed.
    for (auto [from, header, allowed] : cases) EXPECT_EQ(!refusal(from, header), allowed) << from << " -> " << header;
}

TEST(Layering, NoHostFileIncludesAgainstTheDirection) {
    fs::path src = fs::path(KELVANE_SOURCE_DIR) / "src";
    // Only quoted includes match, so angle-bracket system headers are never checked. The captured
    // path is taken as relative to src/, as refusal expects.
    static const std::regex kInclude(R"re(^\s*#\s*include\s+"([^"]+)")re");
    std::vector<std::string> wrong;
    std::size_t scanned = 0;
    for (auto& entry : fs::recursive_directory_iterator(src)) {
        auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
        // generic_string gives forward slashes, which the prefix and slash tests in folder_of rely
        // on.
        std::string rel = fs::relative(entry.path(), src).generic_string();
        std::ifstream in(entry.path());
        ++scanned;
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (!std::regex_search(line, m, kInclude)) continue;
            if (auto why = refusal(rel, m[1].str())) wrong.push_back(rel + " includes " + m[1].str() + ": " + *why);
        }
    }
    // Without this, a wrong source folder would scan nothing, and the empty list of faults would
    // pass.
    EXPECT_GT(scanned, 50u) << "the scan no longer finds the host's sources";
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

// The sync server is a program of its own: it shares only the leaf utilities
// and the HTTP module with the host.
TEST(Layering, TheSyncServerStandsOnBaseAndNetOnly) {
    fs::path server = fs::path(KELVANE_SOURCE_DIR) / "server";
    // Only the text before the first slash of a quoted include is captured. Includes without a
    // slash do not match and are never counted.
    static const std::regex kInclude(R"re(^\s*#\s*include\s+"([^"/]+)/)re");
    std::vector<std::string> wrong;
    for (auto& entry : fs::recursive_directory_iterator(server)) {
        // Unlike the src/ scan, every regular file is read here, whatever its extension.
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (!std::regex_search(line, m, kInclude)) continue;
            std::string folder = m[1].str();
            if (folder != "base" && folder != "net" && folder != "server")
                wrong.push_back(entry.path().filename().string() + " includes from " + folder);
        }
    }
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

}  // namespace
