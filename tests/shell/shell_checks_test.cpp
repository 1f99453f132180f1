// The checks every backend shares, through the tests' fake.
#include <gtest/gtest.h>

#include "fake_shell.hpp"

using namespace kelvane;
using kelvane::testing::FakeShell;

namespace {

WindowOptions window(std::string label, bool bridge = false) {
    WindowOptions o;
    o.label = std::move(label);
    o.bridge = bridge;
    return o;
}

TEST(ShellChecks, WindowLabelsAndTheBridgeAreCheckedBeforeTheBackendSeesThem) {
    FakeShell shell;
    ASSERT_TRUE(shell.create_window(window("main", true)));
    struct Case {
        WindowOptions options;
        const char* error;
    };
    const Case cases[] = {
        {window(""), "a window needs a label"},
        {window("main"), "a window labelled \"main\" is already open"},
        {window("preview-s", true), "only the window labelled \"main\" gets the bridge"},
    };
    for (auto& c : cases) {
        auto made = shell.create_window(c.options);
        ASSERT_FALSE(made) << c.options.label;
        EXPECT_EQ(made.error(), c.error);
    }
    EXPECT_EQ(shell.windows.size(), 1u);
}

TEST(ShellChecks, CallsOnAMissingWindowFailWithoutReachingTheBackend) {
    FakeShell shell;
    const std::string expected = "no window labelled \"preview-x\"";
    EXPECT_EQ(shell.eval("preview-x", "1").error(), expected);
    EXPECT_EQ(shell.focus("preview-x").error(), expected);
    EXPECT_EQ(shell.window_control("preview-x", WindowControl::Close).error(), expected);
    EXPECT_TRUE(shell.scripts.empty());
    EXPECT_TRUE(shell.focused.empty());
    EXPECT_TRUE(shell.controls.empty());
}

TEST(ShellChecks, EventsWithoutJsonPayloadAreDropped) {
    FakeShell shell;
    shell.emit("main", "e", "{not json");
    shell.emit("main", "e", "[1]");
    auto events = shell.wait_events(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, "[1]");
}

TEST(ShellChecks, OnlyExistingFilesAreRevealedAndAsAbsolutePaths) {
    FakeShell shell;
    for (auto path : {"/nonexistent/file", "relative/file", "."}) {
        auto refused = shell.reveal_path(path);
        ASSERT_FALSE(refused) << path;
        EXPECT_EQ(refused.error(), "reveal " + std::string(path) + ": no such file");
    }
    ASSERT_TRUE(shell.reveal_path("/"));
    ASSERT_EQ(shell.revealed.size(), 1u);
    EXPECT_TRUE(shell.revealed[0].is_absolute());
}

TEST(ShellChecks, OnlyOpenDialogsMayPickSeveralFiles) {
    using Kind = DialogRequest::Kind;
    FakeShell shell;
    for (auto [kind, kept] : {std::pair{Kind::OpenFile, true}, std::pair{Kind::OpenFolder, true},
                              std::pair{Kind::Save, false}, std::pair{Kind::Confirm, false}}) {
        DialogRequest request;
        request.kind = kind;
        request.multiple = true;
        shell.dialog(request, [](Result<DialogAnswer>) {});
        EXPECT_EQ(shell.dialogs.back().multiple, kept) << static_cast<int>(kind);
    }
}

}  // namespace
