/*
 * Tests the KeepAttributes::ModeAndOwner option of replace_file_atomically. One test compares a
 * file replaced with the option against one replaced without it. The other, run as root, has an
 * unprivileged process replace a file owned by another user and expects a refusal that leaves the
 * original and no temporary file. TempDir and the helpers from temp_data_dir.hpp create the files
 * and drop privileges.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/atomic_file.hpp"
#include "temp_data_dir.hpp"

using namespace kelvane;
using kelvane::testing::kNobody;
using kelvane::testing::read_text;
using kelvane::testing::TempDir;
using kelvane::testing::without_privileges;
using kelvane::testing::write_text;
namespace fs = std::filesystem;

namespace {

TEST(AtomicReplacement, KeepsTheModeAndOwnerOnlyWhenAsked) {
    TempDir tmp;
    auto kept = tmp.path() / "kept", plain = tmp.path() / "plain";
    for (auto& file : {kept, plain}) {
        write_text(file, "old");
        // Only root can hand files to uid 4242; otherwise both files stay the tester's own and the
        // owner checks compare the tester with itself.
        if (::geteuid() == 0) ASSERT_EQ(::chown(file.c_str(), 4242, 4343), 0);
        ASSERT_EQ(::chmod(file.c_str(), 02751), 0);  // after chown, which clears set-id bits
    }
    struct stat before {};
    ASSERT_EQ(::stat(kept.c_str(), &before), 0);
    ASSERT_TRUE(replace_file_atomically(kept, tmp.path() / "kept.tmp", "new", KeepAttributes::ModeAndOwner));
    ASSERT_TRUE(replace_file_atomically(plain, tmp.path() / "plain.tmp", "new"));

    struct stat after {};
    ASSERT_EQ(::stat(kept.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 02751u) << "set-id bits survive the change of owner";
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(read_text(kept), "new");
    ASSERT_EQ(::stat(plain.c_str(), &after), 0);
    // The plain replacement must not carry 02751, which shows the mode was not copied.
    EXPECT_NE(after.st_mode & 07777, 02751u) << "without asking, the new file is the process's own";

    // Nothing to keep when there was no file.
    EXPECT_TRUE(replace_file_atomically(tmp.path() / "new", tmp.path() / "new.tmp", "x", KeepAttributes::ModeAndOwner));
    EXPECT_EQ(read_text(tmp.path() / "new"), "x");
}

// A file someone else owns in a folder the process may write to: a replacement
// that silently became the process's own would take it from its owner.
TEST(AtomicReplacement, AnOwnerThatCannotBeKeptLeavesTheFileAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a second user: run as root";
    TempDir tmp;
    // Makes the outer folder readable and searchable by others, so the unprivileged run can reach
    // shared.
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    auto dir = tmp.path() / "shared";
    fs::create_directories(dir);
    // The folder is owned by kNobody and the file by 4242:4343, so keeping the owner needs a chown
    // that an unprivileged process is refused.
    ASSERT_EQ(::chown(dir.c_str(), kNobody, kNobody), 0);
    auto file = dir / "manifest.json";
    write_text(file, "old");
    // Mode 0666 lets any user write the file, so only the owner check can stop the replacement.
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    ASSERT_EQ(::chown(file.c_str(), 4242, 4343), 0);
    auto temp = dir / "manifest.json.tmp";
    auto answer = without_privileges([&] {
        auto r = replace_file_atomically(file, temp, "new", KeepAttributes::ModeAndOwner);
        return r ? std::string("replaced") : r.error();
    });
    // The error names the chown of the temporary file; the original keeps its content and the
    // temporary file is gone.
    EXPECT_EQ(answer, "chown " + temp.string() + ": Operation not permitted");
    EXPECT_EQ(read_text(file), "old");
    EXPECT_FALSE(fs::exists(temp));
}

}  // namespace
