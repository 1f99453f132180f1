/*
 * Exercises the functions that write a site's graph and build folder under the data directory, and
 * the function that reads a builder's output folder back as files. dump_graph puts one payload at
 * sites/<id>/graph.json. write_site_build replaces sites/<id>/build with a list of relative paths
 * and base64 contents. read_build_output walks a builder's output folder and returns the same kind
 * of list. Every failure is checked as an exact string, and a seeded fuzz run checks that no
 * generated path puts an entry outside the build folder.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "builders/local_registry.hpp"
#include "base/base64.hpp"
#include "lib/site_output.hpp"
#include "temp_data_dir.hpp"

using namespace kelvane;
using kelvane::testing::builder_manifest;
using kelvane::testing::read_text;
using kelvane::testing::write_text;
namespace fs = std::filesystem;

namespace {

// Encodes plain bytes so tests can state contents as text; cases that need malformed base64 build
// a BuildFile by hand instead.
BuildFile file(std::string rel, std::string_view bytes) { return {std::move(rel), base64_encode(bytes)}; }

struct SiteOutput : kelvane::testing::DataDirTest {
    // The folder write_site_build reports on success and the only place it may create entries.
    fs::path build_folder(const std::string& site) { return data_dir / "sites" / site / "build"; }
};

// A second dump replaces the first rather than appending, the success value is the graph's path as
// a string, and non-ASCII text is stored byte for byte.
TEST_F(SiteOutput, DumpGraphKeepsOnlyTheLastPayload) {
    auto first = dump_graph(data_dir, "blog-1a2b3c", "{\n  \"@graph\": []\n}");
    ASSERT_TRUE(first) << first.error();
    auto graph = data_dir / "sites" / "blog-1a2b3c" / "graph.json";
    EXPECT_EQ(*first, graph.string());
    ASSERT_TRUE(dump_graph(data_dir, "blog-1a2b3c", "caf\u00e9"));
    EXPECT_EQ(read_text(graph), "caf\u00e9");
}

// The error carries only the system's reason text. A directory sitting at graph.json gives "Is a
// directory", and a plain file where the site folder should be must fail without the data
// directory's path in the message.
TEST_F(SiteOutput, DumpGraphFailuresAreTheReasonAlone) {
    fs::create_directories(data_dir / "sites" / "s" / "graph.json");
    EXPECT_EQ(dump_graph(data_dir, "s", "{}").error(), "Is a directory");
    write_text(data_dir / "sites" / "f", "a file");
    auto r = dump_graph(data_dir, "f", "{}");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().find(data_dir.string()), std::string::npos) << r.error();
}

TEST_F(SiteOutput, UnsafeSiteIdsTouchNothing) {
    // What a climbing id would hit, were it used.
    write_text(data_dir / "build" / "keep", "k");
    // With id "." the build folder would resolve to sites/build, and with ".." it would resolve to
    // data_dir/build (the line above), so both keep files must survive untouched.
    write_text(data_dir / "sites" / "build" / "keep", "k");
    for (const std::string& id :
         std::vector<std::string>{"..", ".", "", "a/b", "/abs", "a\\b", "../x", std::string("..\0", 3)}) {
        auto dumped = dump_graph(data_dir, id, "{}");
        ASSERT_FALSE(dumped) << id;
        EXPECT_EQ(dumped.error(), "unsafe path: " + id);
        auto written = write_site_build(data_dir, id, {file("index.html", "x")});
        ASSERT_FALSE(written) << id;
        EXPECT_EQ(written.error(), "unsafe path: " + id);
    }
    EXPECT_EQ(read_text(data_dir / "build" / "keep"), "k");
    EXPECT_EQ(read_text(data_dir / "sites" / "build" / "keep"), "k");
    // A graph at either of these places would mean an id such as "..", "." or "" reached the
    // filesystem.
    EXPECT_FALSE(fs::exists(data_dir / "graph.json"));
    EXPECT_FALSE(fs::exists(data_dir / "sites" / "graph.json"));
}

// Each call empties the folder first, so old/only.txt from the first call is gone. "./index.html"
// and "a//b/./c.txt" normalise to index.html and a/b/c.txt, and when two files share a place the
// later one wins. An empty list still leaves the folder existing and empty.
TEST_F(SiteOutput, TheBuildFolderHoldsExactlyTheLastCallsFiles) {
    auto b = build_folder("s");
    auto first = write_site_build(data_dir, "s", {file("index.html", "one"), file("old/only.txt", "gone soon")});
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, b.string());
    auto second = write_site_build(data_dir, "s",
                                   {file("./index.html", "two"), file("a//b/./c.txt", "c"), file("a/b/c.txt", "C")});
    ASSERT_TRUE(second) << second.error();
    EXPECT_FALSE(fs::exists(b / "old"));
    EXPECT_EQ(read_text(b / "index.html"), "two");
    EXPECT_EQ(read_text(b / "a" / "b" / "c.txt"), "C") << "a later file with the same place replaces an earlier one";

    auto empty = write_site_build(data_dir, "s", {});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(fs::is_directory(b));
    EXPECT_TRUE(fs::is_empty(b));
}

TEST_F(SiteOutput, AFailingFileEndsTheCallAndKeepsTheFilesBeforeIt) {
    auto b = build_folder("s");
    struct Case {
        BuildFile bad;
        std::string error;
    };
    // Errors fall into three kinds. Climbing, absolute or NUL-bearing paths are refused as "unsafe
    // path: ". Bad base64 is reported as "decode <rel>:", with a length that is not a multiple of
    // four (the newline counts, making 9) or a bad byte value and its offset; the URL-safe '-' is
    // not accepted. A path naming the build folder itself fails as a write, and a file standing
    // where a directory is needed gives the bare system reason.
    const Case cases[] = {
        {file("a/../../escape", "x"), "unsafe path: a/../../escape"},
        {file("..", "x"), "unsafe path: .."},
        {file("/etc/passwd", "x"), "unsafe path: /etc/passwd"},
        {file(std::string("x\0/../..", 7), "x"), "unsafe path: " + std::string("x\0/../..", 7)},
        {{"pad.txt", "aGk"}, "decode pad.txt: invalid length 3"},
        {{"lines.txt", "aGVs\nbG8="}, "decode lines.txt: invalid length 9"},
        {{"star.txt", "aGk*"}, "decode star.txt: invalid byte 42 at offset 3"},
        {{"url.txt", "a-_="}, "decode url.txt: invalid byte 45 at offset 1"},
        {file("", "x"), "write " + b.string() + "/: Is a directory"},
        {file(".", "x"), "write " + b.string() + "/.: Is a directory"},
        {file("first.txt/inner", "x"), "Not a directory"},
    };
    // Each case is its own call, so first.txt is rewritten every time. The file before the bad one
    // must remain, and the one after it must never be written.
    for (auto& c : cases) {
        auto r = write_site_build(data_dir, "s", {file("first.txt", "kept"), c.bad, file("after.txt", "never")});
        ASSERT_FALSE(r) << c.bad.rel_path;
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(read_text(b / "first.txt"), "kept");
        EXPECT_FALSE(fs::exists(b / "after.txt"));
    }
}

// The read-only subfolder's entry cannot be deleted once privileges are dropped. The error names
// the build folder being removed, not the inner file, and the new files are never written.
TEST_F(SiteOutput, AnOldBuildThatCannotBeRemovedFailsTheWrite) {
    auto b = build_folder("s");
    write_text(b / "locked" / "f", "x");
    fs::permissions(b / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    kelvane::testing::hand_to_nobody(tmp.path());
    std::string error = kelvane::testing::without_privileges([&] {
        auto r = write_site_build(data_dir, "s", {});
        return r ? std::string("written") : r.error();
    });
    EXPECT_EQ(error, "remove " + b.string() + ": Permission denied");
}

// relPath values made of the pieces that trip path handling. Afterwards no
// entry may exist outside the site build folder, and a refusal must be
// "unsafe path: " exactly for the paths that could climb.
TEST(SiteBuildFuzz, GeneratedRelativePathsNeverLeaveTheBuildFolder) {
    kelvane::testing::TempDir tmp(kelvane::testing::memory_backed_temp_base());
    const fs::path data_dir = tmp.path() / "com.kelvane.app";
    // Dot segments, both separators, percent-encoded dots, Unicode lookalikes, a right-to-left
    // mark, a NUL and a 300-character name, which exceeds the usual 255-byte name limit, are all
    // mixed in.
    const std::vector<std::string> pieces = {"..",
                                             ".",
                                             "",
                                             "/",
                                             "\\",
                                             "%2e",
                                             "%2e%2e",
                                             "..\\..",
                                             "...",
                                             "a",
                                             "b",
                                             " ",
                                             "\u00e9",
                                             "\u65e5\u672c",
                                             "\u202e",
                                             "\u2024\u2024",
                                             ".\u0338",
                                             "a..",
                                             "..a",
                                             std::string("\0", 1),
                                             std::string(300, 'x')};
    // A fixed seed makes every run generate the same paths, so a failure can be reproduced.
    std::mt19937 random(20240611);
    // Returns a uniform index in [0, n).
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };

    // A path climbs if it is absolute, holds a NUL, or has a segment exactly "..". Backslashes and
    // "%2e%2e" stay ordinary characters here. For example, "a/../b" climbs, while "..\\..", "a.."
    // and "..." do not.
    auto climbs = [](const std::string& rel) {  // independent of the code under test
        if (rel.starts_with('/') || rel.find('\0') != std::string::npos) return true;
        std::string segment;
        for (char c : rel + "/") {
            if (c != '/') {
                segment += c;
                continue;
            }
            if (segment == "..") return true;
            segment.clear();
        }
        return false;
    };
    // Where a path is expected to land: empty and "." segments drop out, so "a//b/./c.txt" becomes
    // a/b/c.txt.
    auto normal = [](const std::string& rel) {
        fs::path p;
        std::string segment;
        for (char c : rel + "/") {
            if (c != '/') {
                segment += c;
                continue;
            }
            if (!segment.empty() && segment != ".") p /= segment;
            segment.clear();
        }
        return p;
    };

    const auto b = data_dir / "sites" / "fuzz" / "build";
    std::size_t tried = 0, refused = 0, written = 0, calls = 3000;
    for (std::size_t call = 0; call < calls; ++call) {
        std::vector<BuildFile> files;
        // One to three files per call, each joined from one to five pieces with '/'.
        std::size_t count = 1 + pick(3);
        for (std::size_t i = 0; i < count; ++i) {
            std::string rel;
            std::size_t parts = 1 + pick(5);
            for (std::size_t k = 0; k < parts; ++k) rel += (k ? "/" : "") + pieces[pick(pieces.size())];
            // Contents are unique per call and file index, so a file left over from an earlier
            // call would not match.
            files.push_back(file(rel, "#" + std::to_string(call) + "." + std::to_string(i)));
        }
        tried += files.size();
        auto r = write_site_build(data_dir, "fuzz", files);

        // Writing stops at the first failing file, so a refusal has to name the first climbing
        // path in the list.
        auto first_climbing = std::find_if(files.begin(), files.end(), [&](auto& f) { return climbs(f.rel_path); });
        if (r) {
            ASSERT_EQ(first_climbing, files.end()) << "accepted " << first_climbing->rel_path;
            std::map<fs::path, std::string> last;
            // Later files with the same normalised place overwrite earlier ones in the map, which
            // mirrors the replacement rule checked above.
            for (auto& f : files) last[normal(f.rel_path)] = f.base64;
            for (auto& [rel, b64] : last) ASSERT_EQ(base64_encode(read_text(b / rel)), b64) << rel;
            written += files.size();
        } else if (r.error().starts_with("unsafe path: ")) {
            ASSERT_NE(first_climbing, files.end()) << r.error();
            ASSERT_EQ(r.error(), "unsafe path: " + first_climbing->rel_path);
            ++refused;
        } else {
            // Safe paths may still fail (the folder itself, a file in the way,
            // a name too long), but never as a refusal.
            ASSERT_TRUE(r.error().starts_with("write ") || r.error().find(':') == std::string::npos ||
                        r.error().starts_with("decode "))
                << r.error();
        }
    }

    // The chain of directories leading down to the build folder, which must exist but count as
    // outside it.
    const std::set<fs::path> allowed = {data_dir, data_dir / "sites", data_dir / "sites" / "fuzz", b};
    std::size_t outside = 0;
    for (auto it = fs::recursive_directory_iterator(tmp.path()); it != fs::recursive_directory_iterator(); ++it) {
        auto rel = it->path().lexically_relative(b);
        // The build folder itself relates as ".", which is non-empty and does not start with "..",
        // so it counts as inside along with everything under it.
        bool inside = !rel.empty() && *rel.begin() != "..";
        if (!inside && !allowed.contains(it->path())) {
            ++outside;
            ADD_FAILURE() << "outside the build folder: " << it->path();
        }
    }
    std::cout << "[ fuzz     ] relPaths tried: " << tried << ", calls: " << calls << ", refused as unsafe: " << refused
              << ", files written by successful calls: " << written << ", entries outside: " << outside << "\n";
    // Puts the counts into the test's XML report alongside the printed summary.
    RecordProperty("relPathsTried", static_cast<int>(tried));
    RecordProperty("entriesOutside", static_cast<int>(outside));
    EXPECT_EQ(outside, 0u);
    // Both branches must occur, so a generator that only ever climbed or never climbed would fail
    // here.
    EXPECT_GT(refused, 0u);
    EXPECT_GT(written, 0u);
}

// The tests fill builder/out and expect read_build_output to read it for the builder id given in
// the manifest.
struct BuildOutput : kelvane::testing::DataDirTest {
    fs::path builder = install_fixture("github.com", "o", "r", builder_manifest("github:o/r"));
    fs::path out = builder / "out";
};

// Only regular files are collected. The symlink to a file outside, the symlink to a parent
// directory and the empty folder contribute nothing, and bytes such as NUL and 0xff survive the
// round trip.
TEST_F(BuildOutput, CollectsRegularFilesDepthFirstWithoutFollowingLinks) {
    write_text(out / "index.html", "<h1>");
    write_text(out / "posts" / "a" / "one.html", "1");
    write_text(out / "posts" / "two.html", "2");
    write_text(out / "z.bin", std::string("\0\xff", 2));
    write_text(tmp.path() / "secret", "outside");
    fs::create_symlink(tmp.path() / "secret", out / "leak.txt");
    fs::create_directory_symlink(tmp.path(), out / "up");
    fs::create_directories(out / "empty");

    auto files = read_build_output(data_dir, "github:o/r");
    ASSERT_TRUE(files) << files.error();
    std::map<std::string, std::string> got;
    std::vector<std::string> order;
    for (auto& f : *files) {
        got[f.rel_path] = *base64_decode(f.base64);
        order.push_back(f.rel_path);
    }
    EXPECT_EQ(got, (std::map<std::string, std::string>{{"index.html", "<h1>"},
                                                       {"posts/a/one.html", "1"},
                                                       {"posts/two.html", "2"},
                                                       {"z.bin", std::string("\0\xff", 2)}}));
    // A sub-folder's files come together, where the sub-folder is met.
    auto first_post = std::find_if(order.begin(), order.end(), [](auto& p) { return p.starts_with("posts/"); });
    // There are two posts/ files, so at least two entries must follow from the first, and the next
    // one must also be under posts/.
    ASSERT_LE(first_post + 2, order.end());
    EXPECT_TRUE(first_post[1].starts_with("posts/"));
}

// An empty folder is a success with no files, a missing one names the expected folder, an unknown
// id names the builder, and a plain file in the folder's place fails when its directory is read.
TEST_F(BuildOutput, EmptyMissingAndUnknown) {
    fs::create_directories(out);
    auto empty = read_build_output(data_dir, "github:o/r");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_TRUE(empty->empty());

    fs::remove(out);
    EXPECT_EQ(read_build_output(data_dir, "github:o/r").error(), "no build output at " + out.string());
    EXPECT_EQ(read_build_output(data_dir, "github:o/x").error(), "unknown builder: github:o/x");

    write_text(out, "a file");
    EXPECT_EQ(read_build_output(data_dir, "github:o/r").error(), "read_dir " + out.string() + ": Not a directory");
}

// One unreadable file fails the whole collection, and the error names that file.
TEST_F(BuildOutput, AnUnreadableFileFailsTheCollection) {
    write_text(out / "secret.txt", "x");
    fs::permissions(out / "secret.txt", fs::perms::none);
    kelvane::testing::hand_to_nobody(tmp.path());
    std::string error = kelvane::testing::without_privileges([&] {
        auto r = read_build_output(data_dir, "github:o/r");
        return r ? std::string("read") : r.error();
    });
    EXPECT_EQ(error, "read " + (out / "secret.txt").string() + ": Permission denied");
}

// The manifest is rewritten for each case with a different outputPath. A relative path that
// climbs, an absolute path, and a symlink inside the builder that points outside are all refused,
// each with the path quoted as written.
TEST_F(BuildOutput, AnOutputFolderOutsideTheBuilderIsRefused) {
    write_text(tmp.path() / "private" / "key", "secret");
    const std::pair<std::string, std::string> cases[] = {
        {"../../../../..", "unsafe path: ../../../../.."},
        {tmp.path().string() + "/private", "unsafe path: " + tmp.path().string() + "/private"},
        {"linked", "unsafe path: linked"},
    };
    fs::create_directory_symlink(tmp.path() / "private", builder / "linked");
    for (auto& [output_path, error] : cases) {
        write_text(builder / "driftmark.theme.json",
                   builder_manifest("github:o/r", {{"outputPath", output_path}}).dump());
        auto r = read_build_output(data_dir, "github:o/r");
        ASSERT_FALSE(r) << output_path;
        EXPECT_EQ(r.error(), error);
    }
}

}  // namespace
