/*
 * Tests builder discovery over a data folder. discover scans installed builders exactly three
 * folders below the builders root, plus the folders listed in the local registry, and returns them
 * sorted by id. For each part it cannot read, it prints a warning line to standard error instead
 * of failing. by_id takes the first match from a fresh scan, and list_builders turns each result
 * into a JSON record with its path and, when a dist package manifest parses, a v2 summary. The
 * fixture's scan helper captures standard error around discover, so tests can check the ids and
 * the warnings together.
 */
#include <gtest/gtest.h>

#include "builders/discovery.hpp"
#include "builders/local_registry.hpp"
#include "temp_data_dir.hpp"

using namespace kelvane;
using namespace kelvane::builders;
using kelvane::testing::builder_manifest;
using kelvane::testing::write_text;
namespace fs = std::filesystem;

namespace {

struct Discovery : kelvane::testing::DataDirTest {
    // Adds dir to the registry file under data_dir and stops the test if that fails. The folder
    // itself need not exist.
    void register_folder(const fs::path& dir) { ASSERT_TRUE(local_registry::add(registry_file(data_dir), dir)); }

    // The ids found, and what was written to standard error meanwhile.
    std::pair<std::vector<std::string>, std::string> scan() {
        ::testing::internal::CaptureStderr();
        // Capture starts before discover, so its warnings land in err instead of the console.
        auto found = discover(data_dir);
        std::string err = ::testing::internal::GetCapturedStderr();
        std::vector<std::string> ids;
        for (auto& b : found) ids.push_back(b.id);
        return {ids, err};
    }
};

// An empty data folder yields no builders and no warnings, and scanning does not create the
// folder.
TEST_F(Discovery, NothingOnDiskIsAnEmptyListWithoutComplaint) {
    EXPECT_EQ(scan(), std::pair(std::vector<std::string>{}, std::string()));
    EXPECT_FALSE(fs::exists(data_dir)) << "scanning creates nothing";
}

// Sorting uses raw bytes, so uppercase O comes before lowercase o, and file: ids sort among the
// service ids by their letters rather than in a group of their own.
TEST_F(Discovery, BuildersAreSortedByIdInByteOrder) {
    install_fixture("gitlab.com", "o", "r", builder_manifest("gitlab:o/r"));
    install_fixture("github.com", "o", "b", builder_manifest("github:o/b"));
    install_fixture("github.com", "O", "a", builder_manifest("github:O/a"));
    install_fixture("bitbucket.org", "t", "s", builder_manifest("bitbucket:t/s"));
    register_folder(local_fixture("site", builder_manifest("file:///x/site")));
    auto [ids, err] = scan();
    EXPECT_EQ(ids,
              (std::vector<std::string>{"bitbucket:t/s", "file:///x/site", "github:O/a", "github:o/b", "gitlab:o/r"}));
    EXPECT_EQ(err, "");
}

// Both twins are listed. The installed one sorts first even though the local one was registered
// earlier, so by_id, which takes the first match, returns it.
TEST_F(Discovery, AnInstalledBuilderPrecedesALocalOneWithTheSameId) {
    auto local = local_fixture("twin", builder_manifest("github:o/r", {{"name", "local"}}));
    register_folder(local);
    auto installed = install_fixture("github.com", "o", "r", builder_manifest("github:o/r", {{"name", "installed"}}));
    auto found = discover(data_dir);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].path, installed);
    EXPECT_EQ(found[1].path, local);
    auto looked_up = by_id(data_dir, "github:o/r");
    ASSERT_TRUE(looked_up);
    EXPECT_EQ(looked_up->name, "installed");
    EXPECT_FALSE(by_id(data_dir, "github:O/r")) << "ids are compared exactly";
}

// Manifests at the root, host or owner level, or one level too deep, are ignored, as are stray
// files and a repo-level folder without a manifest.
TEST_F(Discovery, OnlyDirectoriesThreeLevelsDownAreBuilders) {
    install_fixture("github.com", "o", "r", builder_manifest("github:o/r"));
    write_text(builders_root() / "driftmark.theme.json", builder_manifest("root").dump());
    write_text(builders_root() / "github.com" / "driftmark.theme.json", builder_manifest("host").dump());
    write_text(builders_root() / "github.com" / "o" / "driftmark.theme.json", builder_manifest("owner").dump());
    write_text(builders_root() / "github.com" / "o" / "r" / "deep" / "driftmark.theme.json",
               builder_manifest("deep").dump());
    write_text(builders_root() / "stray-file", "x");
    write_text(builders_root() / "github.com" / "o" / "stray-file", "x");
    fs::create_directories(builders_root() / "github.com" / "o" / "not-a-builder");
    EXPECT_EQ(scan().first, std::vector<std::string>{"github:o/r"});
}

// A symlink at the repo level and one at the owner level both lead to a valid builder, yet neither
// is entered, so the scan finds nothing.
TEST_F(Discovery, LinksBelowTheRootAreNotFollowed) {
    auto elsewhere = local_fixture("elsewhere", builder_manifest("github:o/linked"));
    fs::create_directories(builders_root() / "github.com" / "o");
    fs::create_directory_symlink(elsewhere, builders_root() / "github.com" / "o" / "linked");
    fs::create_directory_symlink(elsewhere.parent_path(), builders_root() / "github.com" / "p");
    EXPECT_EQ(scan().first, std::vector<std::string>{});
}

// A manifest without an id and a registered folder that no longer exists each produce one warning
// line, while the good builder is still returned.
TEST_F(Discovery, BrokenBuildersAndMissingFoldersAreReportedAndLeftOut) {
    install_fixture("github.com", "o", "good", builder_manifest("github:o/good"));
    auto bad = install_fixture("github.com", "o", "bad", Json{{"name", "no id"}});
    auto gone = tmp.path() / "gone";
    register_folder(gone);
    auto [ids, err] = scan();
    EXPECT_EQ(ids, std::vector<std::string>{"github:o/good"});
    EXPECT_NE(
        err.find("builders: invalid manifest " + (bad / "driftmark.theme.json").string() + ": missing member \"id\"\n"),
        std::string::npos)
        << err;
    EXPECT_NE(err.find("builders: registered local path missing: " + gone.string() + "\n"), std::string::npos) << err;
    // Discovery only reads the registry, so the vanished folder's entry remains.
    EXPECT_EQ(local_registry::read(registry_file(data_dir))->size(), 1u) << "a missing folder stays registered";
}

// Making the registry path a directory makes it unreadable. Installed builders are still found,
// and a single warning names the file and the system error.
TEST_F(Discovery, AnUnreadableRegistryLeavesOutOnlyTheLocalBuilders) {
    install_fixture("github.com", "o", "r", builder_manifest("github:o/r"));
    fs::create_directories(registry_file(data_dir));
    auto [ids, err] = scan();
    EXPECT_EQ(ids, std::vector<std::string>{"github:o/r"});
    EXPECT_EQ(err, "builders: cannot read local_builders.json: read " + registry_file(data_dir).string() +
                       ": Is a directory\n");
}

// The builders root is a plain file, so listing it fails with Not a directory, but registered
// folders are still scanned.
TEST_F(Discovery, AnUnlistableRootIsReported) {
    write_text(builders_root(), "not a folder");
    register_folder(local_fixture("site", builder_manifest("file:///site")));
    auto [ids, err] = scan();
    EXPECT_EQ(ids, std::vector<std::string>{"file:///site"});
    EXPECT_EQ(err, "builders: cannot read " + builders_root().string() + ": Not a directory\n");
}

// No result is cached. Each by_id scans again, so changing the id on disk changes which lookups
// succeed from the very next call.
TEST_F(Discovery, AManifestEditedByHandIsSeenByTheNextScan) {
    auto dir = install_fixture("github.com", "o", "r", builder_manifest("github:o/r"));
    EXPECT_TRUE(by_id(data_dir, "github:o/r"));
    write_text(dir / "driftmark.theme.json", builder_manifest("renamed").dump());
    EXPECT_FALSE(by_id(data_dir, "github:o/r"));
    EXPECT_TRUE(by_id(data_dir, "renamed"));
}

// A record carries every manifest member, including unknown ones such as zz, plus path. v2 is null
// without a dist manifest; otherwise it holds the manifest's path, its version and an integer
// modification time.
TEST_F(Discovery, ListBuildersGivesBuilderInfoRecords) {
    auto dir = install_fixture("github.com", "o", "r", builder_manifest("github:o/r", {{"zz", true}}));
    write_text(dir / "dist" / "driftmark.builder.json", R"({"version": "0.3.0", "files": {}})");
    register_folder(local_fixture("plain", builder_manifest("file:///plain")));
    auto list = list_builders(data_dir);
    ASSERT_EQ(list.size(), 2u);
    // Sorted by id, the file: builder comes before the github: one.
    EXPECT_EQ(list[0]["id"], "file:///plain");
    EXPECT_EQ(list[0]["v2"], nullptr);
    EXPECT_EQ(list[1]["zz"], true);
    EXPECT_EQ(list[1]["path"], dir.string());
    EXPECT_EQ(list[1]["v2"]["manifestPath"], (dir / "dist" / "driftmark.builder.json").string());
    EXPECT_EQ(list[1]["v2"]["version"], "0.3.0");
    EXPECT_TRUE(list[1]["v2"]["modifiedAt"].is_number_integer());
}

// A manifest nested 100000 arrays deep is rejected without crashing. The warning appears again on
// the second listing, so nothing remembers the failure between calls.
TEST_F(Discovery, AManifestNestedTooDeepIsReportedAtEveryListingWithoutTakingItDown) {
    install_fixture("github.com", "o", "good", builder_manifest("github:o/good"));
    auto deep = builders_root() / "github.com" / "o" / "deep";
    std::string text = builder_manifest("github:o/deep").dump();
    // Swapping the closing brace for a comma lets the deep member be appended inside the same
    // object.
    text.back() = ',';
    write_text(deep / "driftmark.theme.json", text + "\"deep\":" + kelvane::testing::nested_arrays(100000) + "}");
    for (int listing = 0; listing < 2; ++listing) {
        ::testing::internal::CaptureStderr();
        auto list = list_builders(data_dir);
        std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]["id"], "github:o/good");
        std::string prefix = "builders: invalid manifest " + (deep / "driftmark.theme.json").string() + ": ";
        ASSERT_TRUE(err.starts_with(prefix)) << err;
        // The text after the prefix, minus its trailing newline, must be the parser's too-deep
        // message.
        EXPECT_TRUE(kelvane::testing::says_too_deep(err.substr(prefix.size(), err.size() - prefix.size() - 1))) << err;
    }
}

// A dist manifest nested too deep only costs the builder its v2 record; the builder itself is
// still listed.
TEST_F(Discovery, APackageManifestNestedTooDeepListsTheBuilderWithoutV2) {
    auto dir = install_fixture("github.com", "o", "r", builder_manifest("github:o/r"));
    write_text(dir / "dist" / "driftmark.builder.json",
               R"({"version": "1.0.0", "files": {}, "deep": )" + kelvane::testing::nested_arrays(100000) + "}");
    auto list = list_builders(data_dir);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["v2"], nullptr);
}

}  // namespace
