/*
 * Exercises the local builder registry, a JSON file holding one "paths" array of strings, through
 * its read, add and write_atomic calls. Each test gets a fresh temporary folder, and the registry
 * file sits two levels below it. The tests pin down several things: the exact indented text that
 * writes produce, which input shapes read back, and the error text of each failing step. They also
 * check that a failed write leaves the earlier file in place and nothing at the temporary name.
 */
#include <gtest/gtest.h>

#include "builders/local_registry.hpp"
#include "temp_data_dir.hpp"

using namespace kelvane;
using namespace kelvane::builders;
using kelvane::testing::read_text;
using kelvane::testing::TempDir;
using kelvane::testing::without_privileges;
using kelvane::testing::write_text;
namespace fs = std::filesystem;

namespace {

struct Registry : ::testing::Test {
    TempDir tmp;
    // The file sits inside a "data" folder that no test creates up front, so a write must make the
    // parent itself.
    fs::path file = tmp.path() / "data" / "local_builders.json";
};

TEST_F(Registry, NoFileReadsAsEmptyAndCreatesNothing) {
    auto paths = local_registry::read(file);
    ASSERT_TRUE(paths) << paths.error();
    EXPECT_TRUE(paths->empty());
    // Reading a missing file must change nothing on disk; not even the parent folder appears.
    EXPECT_FALSE(fs::exists(file.parent_path()));
}

TEST_F(Registry, FirstAddCreatesTheFolderAndTheFileInItsWrittenForm) {
    ASSERT_TRUE(local_registry::add(file, "/a/b"));
    EXPECT_EQ(read_text(file), "{\n  \"paths\": [\n    \"/a/b\"\n  ]\n}");
    // Paths are compared as exact strings and appended in call order, so "/a/b/" becomes a second
    // entry after "/a/b".
    ASSERT_TRUE(local_registry::add(file, "/a/b/"));  // no trailing-slash folding
    ASSERT_TRUE(local_registry::add(file, "/x y/caf\u00e9"));
    EXPECT_EQ(read_text(file), "{\n  \"paths\": [\n    \"/a/b\",\n    \"/a/b/\",\n    \"/x y/caf\u00e9\"\n  ]\n}");
    EXPECT_EQ(local_registry::read(file), (std::vector<std::string>{"/a/b", "/a/b/", "/x y/caf\u00e9"}));
    // Writes go through a sibling file named with a ".tmp" suffix, and that file must be gone once
    // the write succeeds.
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

    // An empty list still writes a "paths" member, as an empty array on one line.
    ASSERT_TRUE(local_registry::write_atomic(file, {}));
    EXPECT_EQ(read_text(file), "{\n  \"paths\": []\n}");
}

TEST_F(Registry, ShapesThatReadAndShapesThatDoNot) {
    const std::pair<const char*, std::vector<std::string>> readable[] = {
        {"{}", {}},
        {R"({"paths": []})", {}},
        {R"({"other": 1, "paths": ["/a", "/b"]})", {"/a", "/b"}},
    };
    for (auto& [text, paths] : readable) {
        write_text(file, text);
        auto got = local_registry::read(file);
        ASSERT_TRUE(got) << text << ": " << got.error();
        EXPECT_EQ(*got, paths) << text;
    }
    for (const char* text : {R"({"paths": [1]})", R"({"paths": "/a"})", R"({"paths": ["/a"], "paths": []})",
                             R"({"paths": ["/a")", "[]", ""}) {
        write_text(file, text);
        auto got = local_registry::read(file);
        ASSERT_FALSE(got) << text;
        EXPECT_TRUE(got.error().starts_with("parse " + file.string() + ": ")) << got.error();
    }
}

TEST_F(Registry, ARegistryNestedTooDeepCannotBeParsed) {
    // 100000 nested arrays, once under "paths" and once under an unrelated member, so the depth
    // limit applies even to members the registry ignores.
    for (std::string deep : {R"({"paths": )" + kelvane::testing::nested_arrays(100000) + "}",
                             R"({"other": )" + kelvane::testing::nested_arrays(100000) + R"(, "paths": ["/a"]})"}) {
        write_text(file, deep);
        auto got = local_registry::read(file);
        ASSERT_FALSE(got);
        EXPECT_TRUE(got.error().starts_with("parse " + file.string() + ": ")) << got.error();
        EXPECT_TRUE(kelvane::testing::says_too_deep(got.error())) << got.error();
    }
}

TEST_F(Registry, AddingAListedPathDoesNotWrite) {
    ASSERT_TRUE(local_registry::add(file, "/a"));
    // The modification time is set an hour back, so any rewrite, even with identical bytes, would
    // show up as a changed time.
    auto old_time = fs::last_write_time(file) - std::chrono::hours(1);
    fs::last_write_time(file, old_time);
    auto before = read_text(file);
    ASSERT_TRUE(local_registry::add(file, "/a"));
    EXPECT_EQ(read_text(file), before);
    EXPECT_EQ(fs::last_write_time(file), old_time);
}

TEST_F(Registry, OtherMembersAreLostOnTheNextWrite) {
    // Unknown members survive a read but not a write, because add writes back only the paths list.
    write_text(file, R"({"note": "hand-written", "paths": ["/a"]})");
    ASSERT_TRUE(local_registry::add(file, "/b"));
    EXPECT_EQ(read_text(file), "{\n  \"paths\": [\n    \"/a\",\n    \"/b\"\n  ]\n}");
}

TEST_F(Registry, AFolderInThePlaceOfTheFileIsNotReplaced) {
    // Writing a file inside the registry path turns the registry path into a folder.
    write_text(file / "keep", "kept");
    auto read = local_registry::read(file);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "read " + file.string() + ": Is a directory");

    auto written = local_registry::write_atomic(file, {"/a"});
    ASSERT_FALSE(written);
    // The failure comes from the final rename of the temporary file onto the folder, so the folder
    // and its contents stay as they were.
    EXPECT_EQ(written.error(), "rename " + file.string() + ".tmp -> " + file.string() + ": Is a directory");
    EXPECT_EQ(read_text(file / "keep"), "kept");
    EXPECT_FALSE(fs::exists(file.string() + ".tmp")) << "nothing half done stays beside it";
}

TEST_F(Registry, ALinkAtTheTemporaryNameIsNotFollowed) {
    write_text(file, R"({"paths": ["/old"]})");
    auto victim = tmp.path() / "victim";
    write_text(victim, "untouched");
    // A symbolic link is planted at the temporary name; creating the temporary file must refuse to
    // follow it rather than write through to the target.
    fs::create_symlink(victim, file.string() + ".tmp");
    auto written = local_registry::write_atomic(file, {"/new"});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "create " + file.string() + ".tmp: Too many levels of symbolic links");
    EXPECT_EQ(read_text(victim), "untouched");
    EXPECT_EQ(read_text(file), R"({"paths": ["/old"]})");
    EXPECT_FALSE(fs::is_symlink(file));
}

TEST_F(Registry, AReadOnlyFolderKeepsTheOldFile) {
    write_text(file, R"({"paths": ["/old"]})");
    // Group and others write are taken off the temporary root, and the data folder is made
    // read-only for everyone, so creating the temporary file fails.
    fs::permissions(tmp.path(), fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
    fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // Runs without privileges, because a privileged process could ignore folder permissions; the
    // lambda folds success and failure into one string so a single comparison checks both.
    std::string error = without_privileges([&] {
        auto r = local_registry::write_atomic(file, {"/new"});
        return r ? std::string("written") : r.error();
    });
    EXPECT_EQ(error, "create " + file.string() + ".tmp: Permission denied");
    EXPECT_EQ(read_text(file), R"({"paths": ["/old"]})");
}

TEST_F(Registry, AParentThatIsAFileFailsAsMkdir) {
    // A plain file at the "data" path means the parent folder cannot be made, and the error names
    // the mkdir step and that folder.
    write_text(tmp.path() / "data", "a file");
    auto r = local_registry::write_atomic(file, {"/a"});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("mkdir " + file.parent_path().string() + ": ")) << r.error();
}

}  // namespace
