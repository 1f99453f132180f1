/*
 * Tests CommandSurface, the table of named commands the page calls, together with the commands
 * Host registers on it. A FakeShell records the windows Host opens. The fixture registers
 * services, then commands, then runs setup; without setup, the service commands answer that their
 * server is not running. call runs a command and returns its answer text or failure, while
 * call_with_text takes raw argument text and hands the result to a callback.
 */
#include <gtest/gtest.h>

#include "call.hpp"
#include "fake_shell.hpp"
#include "lib/host.hpp"
#include "base/json_parse.hpp"

using namespace kelvane;
using kelvane::testing::call;
using kelvane::testing::FakeShell;

namespace {

// Each test gets a fresh shell and host, and setup must succeed before the test body runs.
struct HostFixture : ::testing::Test {
    FakeShell shell;
    // Declared after shell, so shell already exists when host is constructed with it.
    Host host{shell};
    void SetUp() override {
        host.register_services();
        host.register_commands();
        ASSERT_TRUE(host.setup());
    }
};

// Checks the window that setup opened through the shell, by the attributes FakeShell records for
// "main".
TEST_F(HostFixture, SetupOpensTheFramelessMainWindowOnTheEmbeddedPage) {
    ASSERT_TRUE(shell.windows.contains("main"));
    const auto& w = shell.windows["main"];
    EXPECT_EQ(w.url, "app://kelvane/");
    EXPECT_EQ(w.title, "Kelvane");
    EXPECT_EQ(std::pair(w.width, w.height), std::pair(800, 600));
    EXPECT_FALSE(w.decorations);
    EXPECT_TRUE(w.transparent);
    EXPECT_FALSE(w.file_drop);
    EXPECT_TRUE(w.bridge);
}

// These three commands answer without any service: greet returns a one-line JSON string that
// contains the given name.
TEST_F(HostFixture, CommandsImplementedByTheSurfaceItself) {
    auto greeting = call(host.commands(), "greet", {{"name", "Ada"}});
    ASSERT_TRUE(greeting);
    std::string text = Json::parse(*greeting).get<std::string>();
    EXPECT_NE(text.find("Ada"), std::string::npos);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // Answers are JSON texts, so a string result comes back quoted and an empty list as [].
    EXPECT_EQ(call(host.commands(), "platform_kind", Json::object()), "\"desktop\"");
    EXPECT_EQ(call(host.commands(), "default_builders", Json::object()), "[]");
}

// Each bad argument fails with text that names the command and the argument. A null name counts as
// missing, not as the wrong type, and a port must be a number in port range, so both "80" and
// 70000 fail.
TEST_F(HostFixture, ArgumentFailuresNameTheCommandAndTheArgumentBeforeAnyWork) {
    struct Case {
        const char* command;
        Json args;
        const char* error;
    };
    const Case cases[] = {
        {"greet", Json::object(), "command greet: missing argument name"},
        {"greet", {{"name", nullptr}}, "command greet: missing argument name"},
        {"greet", {{"name", 7}}, "command greet: argument name must be text"},
        {"open_preview",
         {{"siteId", 42}, {"files", Json::array()}},
         "command open_preview: argument siteId must be text"},
        {"open_preview", {{"siteId", "s"}}, "command open_preview: missing argument files"},
        {"open_preview",
         {{"siteId", "s"}, {"files", {{{"relPath", "a"}}}}},
         "command open_preview: argument files must be a list of build files ({relPath, base64})"},
        {"open_preview",
         {{"siteId", "s"}, {"files", Json::array()}, {"path", 3}},
         "command open_preview: argument path must be text or null"},
        {"oauth_cancel", {{"port", "80"}}, "command oauth_cancel: argument port must be a port number"},
        {"oauth_cancel", {{"port", 70000}}, "command oauth_cancel: argument port must be a port number"},
    };
    for (auto& c : cases) {
        auto answer = call(host.commands(), c.command, c.args);
        ASSERT_FALSE(answer) << c.command << " " << c.args.dump();
        EXPECT_EQ(answer.error(), c.error);
    }
    // No open_preview failure reached the shell, so only the main window exists.
    EXPECT_EQ(shell.windows.size(), 1u) << "no preview window may open on an argument failure";
}

TEST_F(HostFixture, UnknownCommandsAndForeignWindowsAreRefusedWithoutSideEffects) {
    auto unknown = call(host.commands(), "rm_rf", Json::object());
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "command rm_rf not found");

    // The fourth argument is the calling window's label. open_preview is refused when called from
    // a preview window, and no window opens.
    auto from_preview = call(host.commands(), "open_preview", {{"siteId", "s"}, {"files", Json::array()}}, "preview-s");
    ASSERT_FALSE(from_preview);
    EXPECT_EQ(from_preview.error(), "command open_preview is not allowed in window preview-s");
    EXPECT_FALSE(shell.windows.contains("preview-s"));

    // A bare surface with no Host: arguments given as a JSON array are refused before noop runs.
    CommandSurface raw;
    raw.add("noop", [](const Json&) -> Result<Json> { return Json(nullptr); });
    std::optional<Result<std::string>> answer;
    // For a synchronous command like noop, the callback has already run when call_with_text
    // returns, which the check right after relies on.
    raw.call_with_text("main", "noop", "[1,2]", [&](Result<std::string> r) { answer = r; });
    ASSERT_TRUE(answer && !*answer);
    EXPECT_EQ(answer->error(), "command noop: arguments must be a JSON object");
}

// Leaving out path and passing null must give URLs that differ only in the site id at the end.
TEST_F(HostFixture, OpenPreviewWithoutPathBehavesLikeNullPath) {
    Json file = {{"relPath", "index.html"}, {"base64", "aGk="}};
    ASSERT_TRUE(call(host.commands(), "open_preview", {{"siteId", "a"}, {"files", {file}}}));
    ASSERT_TRUE(call(host.commands(), "open_preview", {{"siteId", "b"}, {"files", {file}}, {"path", nullptr}}));
    auto a = shell.windows["preview-a"].url;
    auto b = shell.windows["preview-b"].url;
    // Dropping the last two characters, the site letter and its slash, leaves equal prefixes.
    EXPECT_EQ(a.substr(0, a.size() - 2), b.substr(0, b.size() - 2));
    EXPECT_TRUE(a.ends_with("/a/"));
    EXPECT_TRUE(b.ends_with("/b/"));
}

// add and add_async share one set of names. A second registration of either kind throws
// std::logic_error and leaves the first in place.
TEST(CommandSurface, ANameRegisteredTwiceIsRefused) {
    CommandSurface commands;
    commands.add("twice", [](const Json&) -> Result<Json> { return Json(1); });
    EXPECT_THROW(commands.add("twice", [](const Json&) -> Result<Json> { return Json(2); }), std::logic_error);
    EXPECT_THROW(commands.add_async("twice", [](const Json&, CommandSurface::Reply) {}), std::logic_error);
    EXPECT_EQ(call(commands, "twice", Json::object()), "1") << "the first registration stays";
}

// Without setup, each service command fails with its own "not running" text, and no window opens,
// not even the main one.
TEST(CommandSurface, ServiceCommandsBeforeTheSetUpStepAnswerNotRunning) {
    FakeShell shell;
    Host host{shell};
    host.register_services();
    host.register_commands();
    Json file = {{"relPath", "index.html"}, {"base64", "aGk="}};
    struct Case {
        const char* command;
        Json args;
        const char* error;
    };
    const Case cases[] = {
        {"open_preview", {{"siteId", "s"}, {"files", {file}}}, "the preview server is not running"},
        {"mcp_status", Json::object(), "the MCP server is not running"},
        {"mcp_set_enabled", {{"enabled", true}}, "the MCP server is not running"},
        {"mcp_reply", {{"requestId", 1}}, "the MCP server is not running"},
    };
    for (auto& c : cases) {
        auto answer = call(host.commands(), c.command, c.args);
        ASSERT_FALSE(answer) << c.command;
        EXPECT_EQ(answer.error(), c.error);
    }
    EXPECT_TRUE(shell.windows.empty());
}

// arg_text reads only top-level members of args. Extra members are ignored, and a requestId inside
// a nested object counts as missing.
TEST(CommandSurface, TopLevelMembersAreTakenAndNestedOnesAreMissing) {
    // Stands in for a command whose members are all top-level, as replies from the page are.
    CommandSurface commands;
    commands.add("reply_like", [](const Json& args) -> Result<Json> {
        auto id = arg_text(args, "reply_like", "requestId");
        if (!id) return fail(id.error());
        return Json(*id);
    });
    EXPECT_EQ(call(commands, "reply_like", {{"requestId", "r1"}, {"result", 1}, {"extra", true}}), "\"r1\"");
    auto nested = call(commands, "reply_like", {{"reply", {{"requestId", "r1"}}}});
    ASSERT_FALSE(nested);
    EXPECT_EQ(nested.error(), "command reply_like: missing argument requestId");
}

TEST(CommandSurface, AFaultInsideACommandBecomesAFailureText) {
    CommandSurface commands;
    // args.at throws for an absent member, and the surface turns the exception into a failure
    // prefixed with the command name.
    commands.add("boom", [](const Json& args) -> Result<Json> { return Json(args.at("absent")); });
    auto answer = call(commands, "boom", Json::object());
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("command boom: ")) << answer.error();
}

TEST(CommandSurface, AnswersWithInvalidUtf8AreStillJson) {
    CommandSurface commands;
    // 0xff is not valid UTF-8. The answer replaces it with U+FFFD, the three bytes EF BF BD,
    // rather than failing.
    commands.add("bytes", [](const Json&) -> Result<Json> { return Json(std::string("a\xff")); });
    auto answer = call(commands, "bytes", Json::object());
    ASSERT_TRUE(answer);
    EXPECT_EQ(Json::parse(*answer).get<std::string>(), "a\xEF\xBF\xBD");
}

// kMaxJsonNesting brackets inside the outer object is one level past the cap. That and 100000 are
// both refused with the plain object error, and echo never runs.
TEST(CommandSurface, ArgumentsNestedTooDeepAreRefusedBeforeTheCommandRuns) {
    CommandSurface commands;
    bool ran = false;
    commands.add("echo", [&](const Json& args) -> Result<Json> {
        ran = true;
        return args;
    });
    for (int depth : {kMaxJsonNesting, 100000}) {
        std::string args = R"({"a":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
        std::optional<Result<std::string>> answer;
        commands.call_with_text("main", "echo", args, [&](Result<std::string> r) { answer = std::move(r); });
        ASSERT_TRUE(answer && !*answer) << depth;
        EXPECT_EQ(answer->error(), "command echo: arguments must be a JSON object") << depth;
    }
    EXPECT_FALSE(ran);
    // kMaxJsonNesting - 1 brackets inside the object reach exactly the cap and pass.
    std::string fits = R"({"a":)" + std::string(kMaxJsonNesting - 1, '[') + std::string(kMaxJsonNesting - 1, ']') + "}";
    std::optional<Result<std::string>> answer;
    commands.call_with_text("main", "echo", fits, [&](Result<std::string> r) { answer = std::move(r); });
    ASSERT_TRUE(answer && *answer);
    // echo returns its args, so the answer text must equal the input text byte for byte.
    EXPECT_EQ(**answer, fits);
}

}  // namespace
