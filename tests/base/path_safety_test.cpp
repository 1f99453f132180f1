/*
 * Tests the path checks: which relative paths may be used, whether one path lies within another by
 * whole components, and whether a path stays under a root once symlinks are resolved. The last
 * test builds a real tree under the temp folder, with one directory link and one file link, and
 * removes it afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/path_safety.hpp"

using namespace kelvane;
namespace fs = std::filesystem;

namespace {

TEST(PathSafety, RelativePathsThatCannotClimb) {
    using namespace std::string_view_literals;
    // Only a whole ".." component, a leading '/' or an embedded NUL refuses; dots inside names,
    // backslashes and percent-escaped dots are plain text, and the empty path is accepted.
    const std::pair<std::string_view, bool> cases[] = {
        {"index.html", true}, {"a/b/c.css", true}, {"a//b", true},         {"./a", true}, {"", true},
        {"..a/b..", true},    {"a/...", true},     {"a\\..\\b", true},     {"..", false}, {"../a", false},
        {"a/../b", false},    {"a/..", false},     {"/etc/passwd", false}, {"/", false},  {"a\0b"sv, false},
        {"%2e%2e/a", true},
    };
    for (auto [path, safe] : cases) EXPECT_EQ(is_safe_relative_path(path), safe) << path;
}

TEST(PathSafety, WithinComparesWholeComponents) {
    // "sites-old" shares a text prefix with "sites" but not a component, ".." and "." are
    // accounted for before comparing, and a relative path is not within an absolute root.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"/data/sites/a", "/data/sites", true},   {"/data/sites", "/data/sites", true},
        {"/data/sites/a", "/data/sites/", true},  {"/data/sites-old/a", "/data/sites", false},
        {"/data", "/data/sites", false},          {"/data/sites/../secret", "/data/sites", false},
        {"/data/sites/./a", "/data/sites", true}, {"relative/a", "/data/sites", false},
    };
    for (auto [inner, outer, within] : cases) EXPECT_EQ(is_within(inner, outer), within) << inner << " in " << outer;
}

TEST(PathSafety, ResolvingFollowsLinksOut) {
    // The pid in the folder name keeps concurrent test processes apart.
    auto root = fs::temp_directory_path() / ("kelvane-paths-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "pkg/dist");
    fs::create_directories(root / "outside");
    std::ofstream(root / "pkg/dist/a.js") << "x";
    fs::create_directory_symlink(root / "outside", root / "pkg/out");
    fs::create_symlink(root / "pkg/dist/a.js", root / "pkg/alias.js");
    // not-yet.js need not exist; alias.js links to a file inside the root, while pkg/out links to
    // outside, so paths through it resolve outside.
    const std::tuple<fs::path, bool> cases[] = {
        {root / "pkg/dist/a.js", true}, {root / "pkg/dist/not-yet.js", true}, {root / "pkg/alias.js", true},
        {root / "pkg/out/x", false},    {root / "pkg/../outside", false},
    };
    for (auto& [path, within] : cases) EXPECT_EQ(resolves_within(path, root / "pkg"), within) << path;
    EXPECT_FALSE(resolves_within(root / "pkg/a", root / "missing")) << "a root that cannot be resolved";
    fs::remove_all(root);
}

}  // namespace
