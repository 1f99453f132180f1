#include <gtest/gtest.h>
#include <sys/stat.h>

#include "release_host.hpp"
#include "updater/install.hpp"

using namespace kelvane;
using namespace kelvane::testing;

namespace {

TEST(InstallRefusal, ThePackageManagerOwnsUsrAndTheUserMustBeAbleToWrite) {
    struct Case {
        const char* exe;
        bool exe_writable, folder_writable;
        std::optional<InstallRefusal> refusal;
    };
    const Case cases[] = {
        {"/home/a/.local/bin/kelvane", true, true, std::nullopt},
        {"/opt/kelvane/kelvane", true, true, std::nullopt},
        {"/usr/bin/kelvane", true, true, InstallRefusal::PackageManager},
        {"/usr/lib/kelvane/kelvane", false, false, InstallRefusal::PackageManager},
        {"/usr/local/bin/kelvane", true, true, InstallRefusal::PackageManager},
        {"/usr/../home/a/kelvane", true, true, std::nullopt},
        {"/usrlocal/kelvane", true, true, std::nullopt},
        {"/home/a/kelvane", false, true, InstallRefusal::NotWritable},
        {"/home/a/kelvane", true, false, InstallRefusal::NotWritable},
    };
    for (auto& c : cases)
        EXPECT_EQ(install_refusal(c.exe, c.exe_writable, c.folder_writable), c.refusal)
            << c.exe << " " << c.exe_writable << c.folder_writable;
}

TEST(InstallArchive, ReplacesTheExecutableAndLeavesNothingElse) {
    TempDir tmp;
    auto exe = tmp.path() / "kelvane";
    write_text(exe, "old");
    write_text(tmp.path() / "update.zst", zstd_of("new executable"));
    ASSERT_TRUE(install_archive(tmp.path() / "update.zst", exe));
    EXPECT_EQ(read_text(exe), "new executable");
    EXPECT_EQ(fs::status(exe).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
    EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"kelvane", "update.zst"}));
}

TEST(InstallArchive, ABrokenArchiveLeavesTheExecutableAlone) {
    std::string whole = zstd_of(std::string(100000, 'x') + "end");
    const std::pair<const char*, std::string> cases[] = {
        {"not zstd", "plain bytes, not an archive"},
        {"truncated", whole.substr(0, whole.size() / 2)},
        {"empty", ""},
    };
    for (auto& [name, archive] : cases) {
        TempDir tmp;
        auto exe = tmp.path() / "kelvane";
        write_text(exe, "old");
        write_text(tmp.path() / "update.zst", archive);
        auto installed = install_archive(tmp.path() / "update.zst", exe);
        ASSERT_FALSE(installed) << name;
        EXPECT_TRUE(installed.error().starts_with("Couldn't install the update: unpack the update: "))
            << installed.error();
        EXPECT_EQ(read_text(exe), "old") << name;
        EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"kelvane", "update.zst"})) << name;
    }
}

}  // namespace
