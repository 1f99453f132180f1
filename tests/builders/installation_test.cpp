#include <gtest/gtest.h>

#include "builders/discovery.hpp"
#include "builders/installation.hpp"
#include "builders/local_registry.hpp"
#include "temp_data_dir.hpp"

using namespace kelvane;
using namespace kelvane::builders;
using kelvane::testing::builder_manifest;
using kelvane::testing::read_text;
using kelvane::testing::ScopedEnv;
using kelvane::testing::write_script;
using kelvane::testing::write_text;
namespace fs = std::filesystem;

namespace {

// The clone program needs the internet, which the tests have not: a stand-in
// `npx` first on the search path records its arguments and then, by
// NPX_MODE, copies the fixture repository to its destination or fails.
constexpr const char* kStandInNpx = R"(PATH=/usr/bin:/bin
for a in "$@"; do printf '%s\n' "$a"; done >> "$NPX_LOG"
dest="$3"
case "$NPX_MODE" in
  copy) mkdir -p "$dest" && cp -R "$NPX_FIXTURE/." "$dest" ;;
  fail) mkdir -p "$dest/sub" && echo partial > "$dest/sub/file"; exit "$NPX_EXIT" ;;
  nothing) exit 3 ;;
  signal) mkdir -p "$dest"; kill -KILL $$ ;;
  locked) mkdir -p "$dest/locked" && echo x > "$dest/locked/f" && chmod 555 "$dest/locked"; exit 1 ;;
esac
)";

// PATH, NPX_LOG and NPX_FIXTURE are members, so they are set before the constructor writes the npx
// script. NPX_MODE is chosen per test through clone_does.
struct Installation : kelvane::testing::DataDirTest {
    fs::path bin = tmp.path() / "bin";
    fs::path log = tmp.path() / "npx.log";
    fs::path repo = tmp.path() / "repo";
    ScopedEnv path{"PATH", bin.string() + ":" + std::getenv("PATH")};
    ScopedEnv log_env{"NPX_LOG", log.string()};
    ScopedEnv fixture_env{"NPX_FIXTURE", repo.string()};
    // Held in an optional so a later mode can replace an earlier one: emplace destroys the
    // previous ScopedEnv before building the new one.
    std::optional<ScopedEnv> mode;

    Installation() {
        write_script(bin / "npx", kStandInNpx);
        fs::create_directories(repo);
    }
    void clone_does(const std::string& m) { mode.emplace("NPX_MODE", m); }
    // The script appends one line per argument, so each degit run adds three lines, and runs
    // follow one another in the log.
    std::vector<std::string> npx_calls() {
        std::vector<std::string> lines;
        std::istringstream in(read_text(log));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The folder where a GitHub owner/name is expected to land under the builders root.
    fs::path dest(const std::string& owner, const std::string& name) {
        return builders_root() / "github.com" / owner / name;
    }
};

// The trimmed address reaches degit unchanged, prefix case and #main included. Only the manifest's
// id becomes canonical.
TEST_F(Installation, ClonesTheAddressAsTypedAndRewritesTheManifestWithTheCanonicalId) {
    write_text(repo / "driftmark.theme.json",
               builder_manifest("whatever", {{"custom", {{"b", 1}, {"a", 2}}}, {"version", "1.0.0"}}).dump());
    write_text(repo / "package.json", "{}");
    clone_does("copy");
    auto installed = install_builder(data_dir, "  GitHub:owner/Repo#main ");
    ASSERT_TRUE(installed) << installed.error();

    auto d = dest("owner", "Repo");
    // Argument order is degit, address, destination, and the script reads the destination from $3.
    EXPECT_EQ(npx_calls(), (std::vector<std::string>{"degit", "GitHub:owner/Repo#main", d.string()}));
    EXPECT_EQ(installed->id, "github:owner/Repo");
    EXPECT_EQ(installed->path, d);
    EXPECT_EQ(read_text(d / "package.json"), "{}");
    // The rewritten manifest is indented by two spaces and puts id first. The custom member keeps
    // b before a as cloned, so members are not re-sorted.
    EXPECT_EQ(read_text(d / "driftmark.theme.json"), R"({
  "id": "github:owner/Repo",
  "name": "Fixture",
  "description": "",
  "version": "1.0.0",
  "ontology": "https://vocab.kelvane.app/microblog#",
  "dataSource": "file",
  "inputPath": "data/site.json",
  "build": "node build.mjs",
  "outputPath": "out",
  "custom": {
    "b": 1,
    "a": 2
  }
})");
    EXPECT_TRUE(by_id(data_dir, "github:owner/Repo"));
}

// Duplicates are detected by canonical id before cloning, so other spellings of an installed
// repository fail without running npx.
TEST_F(Installation, AnotherFormOfTheSameRepositoryIsAlreadyInstalled) {
    write_text(repo / "driftmark.theme.json", builder_manifest("x").dump());
    clone_does("copy");
    ASSERT_TRUE(install_builder(data_dir, "owner/repo"));
    // Lines logged after the first install; later attempts must add none.
    auto calls = npx_calls().size();
    for (const char* again : {"GitHub:owner/repo.git", "https://github.com/owner/repo/"}) {
        auto r = install_builder(data_dir, again);
        ASSERT_FALSE(r) << again;
        EXPECT_EQ(r.error(), "already installed: github:owner/repo");
    }
    EXPECT_EQ(npx_calls().size(), calls) << "the clone program must not run again";
}

// Each case fails after npx has started. The destination is deleted, but the host and owner
// folders created for it remain.
TEST_F(Installation, EveryFailureAfterTheCloneStartedRemovesTheDestination) {
    struct Case {
        const char* mode;
        std::string manifest;  // written into the fixture repository; empty: none
        std::string error;
    };
    // Builds a manifest whose nesting goes past the parser's 512-level limit. The arrays start
    // right after this prefix, so the expected column is counted from its length.
    std::string deep = builder_manifest("x").dump();
    deep.back() = ',';
    deep += "\"deep\":";
    std::string too_deep = "invalid manifest: parse error at line 1, column " + std::to_string(deep.size() + 512) +
                           ": syntax error while parsing value - nesting deeper than 512 levels";
    deep += kelvane::testing::nested_arrays(100000) + "}";
    // Cases with an empty manifest string clone no manifest file. The last case holds a byte
    // sequence that is not valid UTF-8, which reading rejects before parsing.
    const Case cases[] = {
        {"copy", deep, too_deep},
        {"fail", "", "clone failed: npx degit exit code 1"},
        {"signal", "", "clone failed: npx degit exit no code (ended by a signal)"},
        {"copy", "", "no driftmark.theme.json at repo root"},
        {"copy", R"({"name":"N","ontology":"o","inputPath":"i","build":"b","outputPath":"o"})",
         "invalid manifest: missing member \"id\""},
        {"copy", "{\"id\": \"\xc3\"}", "read manifest: stream did not contain valid UTF-8"},
    };
    // The repository is emptied and refilled, and the mode replaced, for every case, so no case
    // sees the previous one's files.
    for (auto& c : cases) {
        fs::remove_all(repo);
        fs::create_directories(repo);
        if (!c.manifest.empty()) write_text(repo / "driftmark.theme.json", c.manifest);
        clone_does(c.mode);
        // The exit status used by the fail mode.
        ScopedEnv exit_code("NPX_EXIT", "1");
        auto r = install_builder(data_dir, "owner/repo");
        ASSERT_FALSE(r) << c.mode;
        EXPECT_EQ(r.error(), c.error);
        EXPECT_FALSE(fs::exists(dest("owner", "repo"))) << c.error;
        EXPECT_TRUE(fs::exists(builders_root() / "github.com" / "owner")) << "the folders above stay";
    }
}

// Mode nothing exits 3 without creating the destination, so the error is the clone failure alone,
// with no cleanup part.
TEST_F(Installation, AFailedCloneThatLeftNothingNeedsNoCleanUp) {
    clone_does("nothing");
    auto r = install_builder(data_dir, "owner/repo");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "clone failed: npx degit exit code 3");
}

// The cloned manifest is a symlink to a file outside the clone. Rewriting will not follow it, so
// the outside file keeps its text and the clone is removed.
TEST_F(Installation, ACloneWhoseManifestIsALinkIsRefusedAndTheTargetKept) {
    auto target = tmp.path() / "elsewhere" / "driftmark.theme.json";
    auto original = builder_manifest("other:builder").dump(2);
    write_text(target, original);
    fs::create_symlink(target, repo / "driftmark.theme.json");
    clone_does("copy");
    auto r = install_builder(data_dir, "owner/repo");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "write manifest: Too many levels of symbolic links");
    EXPECT_EQ(read_text(target), original);
    EXPECT_FALSE(fs::exists(dest("owner", "repo")));
}

// The locked mode leaves a mode-555 folder holding a file, so deleting the destination fails. The
// message then appends the cleanup error after the clone error, separated by a semicolon.
TEST_F(Installation, AFailedCleanUpIsAddedToTheMessage) {
    clone_does("locked");
    kelvane::testing::hand_to_nobody(tmp.path());
    std::string error = kelvane::testing::without_privileges([&] {
        auto r = install_builder(data_dir, "owner/repo");
        return r ? std::string("installed") : r.error();
    });
    EXPECT_EQ(error, "clone failed: npx degit exit code 1; cleanup also failed: Permission denied");
}

// Every address carrying shell syntax fails validation, so npx never runs: neither the log nor the
// marker file appears.
TEST_F(Installation, AddressesWithShellCharactersNeverReachTheCloneProgram) {
    write_text(repo / "driftmark.theme.json", builder_manifest("x").dump());
    clone_does("copy");
    auto marker = tmp.path() / "ran";
    const std::pair<std::string, std::string> cases[] = {
        {"a;touch${IFS}" + marker.string() + ";b/repo", "invalid owner segment"},
        {"owner/re$(touch " + marker.string() + ")po", "invalid repo segment"},
        {"owner/repo`touch " + marker.string() + "`", "invalid repo segment"},
        {"github:own|er/repo", "invalid owner segment"},
        {"https://github.com/owner/'repo'", "invalid repo segment"},
        {"owner/repo#main;touch " + marker.string(), "invalid ref"},
        {"owner/repo#$(touch " + marker.string() + ")", "invalid ref"},
    };
    for (auto& [typed, error] : cases) {
        auto r = install_builder(data_dir, typed);
        ASSERT_FALSE(r) << typed;
        EXPECT_EQ(r.error(), error) << typed;
    }
    EXPECT_FALSE(fs::exists(log)) << "the clone program never ran";
    EXPECT_FALSE(fs::exists(marker));
}

// The ref with slash, plus and at is accepted and passed as typed. The destination path holds
// shell syntax, yet it reaches npx as one argument and no ran file appears in either place
// checked.
TEST_F(Installation, TheCloneProgramGetsItsArgumentsWithoutAShell) {
    // A data folder whose name a shell would split and run.
    auto odd = tmp.path() / "data $(touch ran) ;x";
    write_text(repo / "driftmark.theme.json", builder_manifest("x").dump());
    clone_does("copy");
    auto installed = install_builder(odd / "com.kelvane.app", "owner/repo#release/2.x+build@1");
    ASSERT_TRUE(installed) << installed.error();
    auto d = odd / "com.kelvane.app" / "builders" / "github.com" / "owner" / "repo";
    EXPECT_EQ(npx_calls(), (std::vector<std::string>{"degit", "owner/repo#release/2.x+build@1", d.string()}));
    EXPECT_FALSE(fs::exists("ran"));
    EXPECT_FALSE(fs::exists(tmp.path() / "ran"));
}

// An address fault fails before the data folder exists. A PATH without npx makes spawning fail
// with the system message, and a builders root that is a file makes creating the owner folder
// fail.
TEST_F(Installation, AddressFaultsAndStartFailures) {
    auto bad = install_builder(data_dir, "svn:owner/repo");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "unknown prefix: svn");
    EXPECT_FALSE(fs::exists(data_dir));

    {
        ScopedEnv no_npx("PATH", (tmp.path() / "empty").string());
        auto r = install_builder(data_dir, "owner/repo");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "spawn npx degit: No such file or directory");
    }

    // The folders created before the failed spawn remain, so the data folder is cleared before
    // builders becomes a plain file.
    fs::remove_all(data_dir);
    write_text(builders_root(), "a file");
    auto r = install_builder(data_dir, "owner/repo");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("mkdir " + (builders_root() / "github.com" / "owner").string() + ": "))
        << r.error();
}

// The registered paths, exactly as stored in the registry file.
struct LocalBuilders : kelvane::testing::DataDirTest {
    std::vector<std::string> registered() { return local_registry::read(registry_file(data_dir)).value(); }
};

// The id drops the trailing slash and encodes the space as %20, while the registry keeps the path
// exactly as passed, slash included. Registering the same text again adds no second entry.
TEST_F(LocalBuilders, RegisteringRewritesTheManifestInPlaceAndRecordsThePathAsPassed) {
    auto dir = local_fixture("My Site", builder_manifest("anything", {{"description", "d"}}));
    std::string passed = dir.string() + "/";
    auto r = register_local_builder(data_dir, passed);
    ASSERT_TRUE(r) << r.error();
    std::string id = "file://" + tmp.path().string() + "/local/My%20Site";
    EXPECT_EQ(r->id, id);
    EXPECT_EQ(r->description, "d");
    auto on_disk = Json::parse(read_text(dir / "driftmark.theme.json"));
    EXPECT_EQ(on_disk["id"], id);
    EXPECT_FALSE(on_disk.contains("path"));
    EXPECT_EQ(registered(), std::vector<std::string>{passed});

    ASSERT_TRUE(register_local_builder(data_dir, passed)) << "registering twice succeeds";
    EXPECT_EQ(registered(), std::vector<std::string>{passed}) << "and keeps one entry";
    ASSERT_TRUE(by_id(data_dir, id));
}

// Writing a temporary file and renaming it gives the manifest a new inode. The hard link still
// shows the old bytes, and afterwards the folder holds only the manifest.
TEST_F(LocalBuilders, TheManifestIsReplacedWholeThroughATemporaryFile) {
    auto dir = local_fixture("site", builder_manifest("old"));
    auto file = dir / "driftmark.theme.json";
    auto before = read_text(file);
    // A second name for the old file keeps the old bytes: the new manifest
    // is another file renamed into place, not the old one rewritten.
    auto old_name = tmp.path() / "old-manifest";
    fs::create_hard_link(file, old_name);
    struct stat old_stat {};
    ASSERT_EQ(::stat(file.c_str(), &old_stat), 0);

    ASSERT_TRUE(register_local_builder(data_dir, dir.string()));
    struct stat new_stat {};
    ASSERT_EQ(::stat(file.c_str(), &new_stat), 0);
    EXPECT_NE(new_stat.st_ino, old_stat.st_ino);
    EXPECT_EQ(read_text(old_name), before);
    EXPECT_EQ(Json::parse(read_text(file))["id"], "file://" + dir.string());
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"driftmark.theme.json"}) << "no temporary file stays behind";
}

// When the manifest is a symlink, the file it points to is replaced and the link itself stays. No
// .tmp file is left beside the target.
TEST_F(LocalBuilders, AManifestThatIsALinkHasItsTargetReplaced) {
    auto elsewhere = tmp.path() / "dotfiles" / "theme.json";
    write_text(elsewhere, builder_manifest("old").dump());
    auto dir = tmp.path() / "local" / "linked";
    fs::create_directories(dir);
    fs::create_symlink(elsewhere, dir / "driftmark.theme.json");
    ASSERT_TRUE(register_local_builder(data_dir, dir.string()));
    EXPECT_TRUE(fs::is_symlink(dir / "driftmark.theme.json")) << "the user's link stays a link";
    EXPECT_EQ(Json::parse(read_text(elsewhere))["id"], "file://" + dir.string());
    EXPECT_FALSE(fs::exists(elsewhere.string() + ".tmp"));
}

// For both a plain manifest and a linked one, mode 0640, owner and group carry over to the
// replacement file.
TEST_F(LocalBuilders, TheReplacedManifestKeepsItsModeAndOwner) {
    auto plain = local_fixture("plain", builder_manifest("old"));
    auto elsewhere = tmp.path() / "dotfiles" / "theme.json";
    write_text(elsewhere, builder_manifest("old").dump());
    auto linked = tmp.path() / "local" / "linked";
    fs::create_directories(linked);
    fs::create_symlink(elsewhere, linked / "driftmark.theme.json");
    // As root the tests can hand the file to someone else, as a shared folder would.
    bool root = ::geteuid() == 0;
    // Without root, chown can only set the process's own ids, which still checks that the ids are
    // kept.
    uid_t uid = root ? 4242 : ::geteuid();
    gid_t gid = root ? 4343 : ::getegid();
    for (auto& [dir, file] : {std::pair{plain, plain / "driftmark.theme.json"}, std::pair{linked, elsewhere}}) {
        ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
        ASSERT_EQ(::chown(file.c_str(), uid, gid), 0);
        ASSERT_TRUE(register_local_builder(data_dir, dir.string())) << dir;
        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, 0640u) << file;
        EXPECT_EQ(after.st_uid, uid) << file;
        EXPECT_EQ(after.st_gid, gid) << file;
        EXPECT_EQ(Json::parse(read_text(file))["id"], "file://" + dir.string());
    }
}

// Creating the temporary file fails, so the original manifest stays. No registry is written,
// because the registry update comes only after the rewrite.
TEST_F(LocalBuilders, AManifestThatCannotBeReplacedIsLeftAsItWas) {
    auto dir = local_fixture("site", builder_manifest("old"));
    auto before = read_text(dir / "driftmark.theme.json");
    // The temporary name is taken by a folder that cannot be opened for writing.
    fs::create_directories(dir / "driftmark.theme.json.tmp");
    auto r = register_local_builder(data_dir, dir.string());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "write manifest: create " + (dir / "driftmark.theme.json.tmp").string() + ": Is a directory");
    EXPECT_EQ(read_text(dir / "driftmark.theme.json"), before);
    EXPECT_FALSE(fs::exists(registry_file(data_dir)));
}

// Every fault is caught before anything is written, so no registry file appears. An embedded NUL
// makes the path not found, an empty path counts as relative, and a manifest that is a folder
// fails on reading.
TEST_F(LocalBuilders, RegistrationFaults) {
    auto empty = tmp.path() / "empty";
    fs::create_directories(empty);
    auto broken = local_fixture("broken", Json{{"id", "x"}});
    auto folder_manifest = tmp.path() / "odd";
    fs::create_directories(folder_manifest / "driftmark.theme.json");
    const std::pair<std::string, std::string> cases[] = {
        {"relative/dir", "path must be absolute"},
        {"", "path must be absolute"},
        {(tmp.path() / "missing").string(), "path not found"},
        {empty.string() + std::string("\0/x", 3), "path not found"},
        {empty.string(), "not a builder (no manifest at " + (empty / "driftmark.theme.json").string() + ")"},
        {broken.string(), "invalid manifest: missing member \"name\""},
        {folder_manifest.string(), "read manifest: Is a directory"},
    };
    for (auto& [path, error] : cases) {
        auto r = register_local_builder(data_dir, path);
        ASSERT_FALSE(r) << path;
        EXPECT_EQ(r.error(), error);
    }
    EXPECT_FALSE(fs::exists(registry_file(data_dir)));
}

// The manifest is rewritten before the registry is read, so a registry failure leaves the new id
// on disk.
TEST_F(LocalBuilders, ARegistryFaultFailsTheRegistrationAfterTheRewrite) {
    auto dir = local_fixture("site", builder_manifest("old"));
    fs::create_directories(registry_file(data_dir));
    auto r = register_local_builder(data_dir, dir.string());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "read " + registry_file(data_dir).string() + ": Is a directory");
    EXPECT_EQ(Json::parse(read_text(dir / "driftmark.theme.json"))["id"], "file://" + dir.string());
}

// Uninstalling a file: id drops every registry entry for that folder, duplicates included, and
// leaves the folder itself. A second attempt finds no builder.
TEST_F(LocalBuilders, UninstallingAFileIdDropsOnlyTheRegistryEntries) {
    auto dir = local_fixture("site", builder_manifest("x"));
    auto other = local_fixture("other", builder_manifest("y"));
    ASSERT_TRUE(register_local_builder(data_dir, dir.string()));
    ASSERT_TRUE(register_local_builder(data_dir, other.string()));
    // A hand-edited registry may hold the same folder twice.
    ASSERT_TRUE(local_registry::write_atomic(registry_file(data_dir), {dir.string(), other.string(), dir.string()}));

    ASSERT_TRUE(uninstall_builder(data_dir, "file://" + dir.string()));
    EXPECT_EQ(registered(), std::vector<std::string>{other.string()});
    EXPECT_TRUE(fs::exists(dir / "driftmark.theme.json")) << "the folder is the user's";

    auto unknown = uninstall_builder(data_dir, "file://" + dir.string());
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "unknown builder: file://" + dir.string());
}

// Deletes the repository folder with its contents but keeps the owner folder above it.
TEST_F(LocalBuilders, UninstallingAnInstalledBuilderRemovesOnlyItsDirectory) {
    auto dir = install_fixture("github.com", "o", "r", builder_manifest("github:o/r"));
    write_text(dir / "sub" / "file", "x");
    ASSERT_TRUE(uninstall_builder(data_dir, "github:o/r"));
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_TRUE(fs::exists(builders_root() / "github.com" / "o"));

    auto unknown = uninstall_builder(data_dir, "github:o/r");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "unknown builder: github:o/r");
}

// The registered folder now claims a service id. Uninstalling by that id is refused with not an
// installed builder, and its files stay.
TEST_F(LocalBuilders, ARegisteredFolderCarryingAnotherIdIsNeverRemoved) {
    auto dir = local_fixture("mine", builder_manifest("x"));
    ASSERT_TRUE(register_local_builder(data_dir, dir.string()));
    write_text(dir / "driftmark.theme.json", builder_manifest("github:evil/x").dump());
    auto r = uninstall_builder(data_dir, "github:evil/x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "remove " + dir.string() + ": not an installed builder");
    EXPECT_TRUE(fs::exists(dir / "driftmark.theme.json"));
}

// A read-only subfolder makes deletion fail, and the error names the builder folder along with the
// system message.
TEST_F(LocalBuilders, AnInstalledDirectoryThatCannotBeRemovedSaysWhy) {
    auto dir = install_fixture("github.com", "o", "r", builder_manifest("github:o/r"));
    write_text(dir / "locked" / "f", "x");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    kelvane::testing::hand_to_nobody(tmp.path());
    std::string error = kelvane::testing::without_privileges([&] {
        auto r = uninstall_builder(data_dir, "github:o/r");
        return r ? std::string("removed") : r.error();
    });
    EXPECT_EQ(error, "remove " + dir.string() + ": Permission denied");
}

}  // namespace
