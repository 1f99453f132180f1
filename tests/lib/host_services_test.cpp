/*
 * Exercises the services Host registers on its command surface, with FakeShell recording every
 * effect so it can be read back. The tests cover the link opener's scheme check, launch links
 * versus later deep links, and the OAuth redirect listener started by command. They also cover
 * events sent from the page, window controls, dialog argument parsing, and the page settings table
 * with its environment override. Commands are called through testing::call, which needs an
 * immediate answer. Effects that cross threads, such as events from the listener, are awaited with
 * wait_events, and work the listener posts for the main thread is run with drain_main.
 */
#include <httplib.h>

#include <gtest/gtest.h>

#include "call.hpp"
#include "fake_shell.hpp"
#include "lib/host.hpp"
#include "lib/host_services.hpp"

using namespace kelvane;
using kelvane::testing::call;
using kelvane::testing::FakeShell;

namespace {

// Members are built in declaration order, so shell must stay above host, which is constructed with
// it. Every test starts from a fresh host whose services are registered in SetUp.
struct Services : ::testing::Test {
    FakeShell shell;
    Host host{shell};
    void SetUp() override { host.register_services(); }
};

TEST(Opener, AllowsOnlyWebMailAndPhoneLinks) {
    const std::pair<const char*, bool> cases[] = {
        {"https://example.org/a", true},
        {"HTTP://example.org", true},
        {"mailto:me@example.org", true},
        {"tel:+3112345", true},
        {"ftp://example.org", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"kelvane://install", false},
        {"example.org", false},
        {"", false},
        {":http", false},
        {"ht tp://x", false},
    };
    for (auto& [url, allowed] : cases) EXPECT_EQ(opener_allows(url), allowed) << url;
}

TEST_F(Services, OpenerRefusesOtherSchemesBeforeTheSystemSeesThem) {
    auto refused = call(host.commands(), "opener_open_url", {{"url", "ftp://example.org/file"}});
    // The refusal comes back as the command's error. shell.opened below holds only the allowed
    // link, so the refused one never reached open_uri_impl.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "open ftp://example.org/file: only http, https, mailto and tel links can be opened");
    EXPECT_TRUE(call(host.commands(), "opener_open_url", {{"url", "https://example.org/"}}));
    EXPECT_EQ(shell.opened, std::vector<std::string>{"https://example.org/"});
}

TEST_F(Services, LaunchLinksAreKeptAndLaterLinksBecomeEvents) {
    // Before any link arrives, the command answers JSON null.
    EXPECT_EQ(call(host.commands(), "deep_link_get_current", Json::object()), "null");
    // true marks a launch link: it is kept and answered by deep_link_get_current, with no event.
    host.links_received({"kelvane://install?builder=https%3A%2F%2Fa"}, true);
    EXPECT_EQ(call(host.commands(), "deep_link_get_current", Json::object()),
              "[\"kelvane://install?builder=https%3A%2F%2Fa\"]");
    // A later link (false) is emitted to the main window as a one-element JSON list. The kept
    // launch link stays as it was, as the last check shows.
    host.links_received({"kelvane://install?ontology=x"}, false);
    auto events = shell.wait_events(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].window, "main");
    EXPECT_EQ(events[0].event, "deep-link://new-url");
    EXPECT_EQ(events[0].payload, "[\"kelvane://install?ontology=x\"]");
    EXPECT_EQ(call(host.commands(), "deep_link_get_current", Json::object()),
              "[\"kelvane://install?builder=https%3A%2F%2Fa\"]");
}

TEST_F(Services, SignInRedirectIsCaughtOnceAndTheListenerCloses) {
    auto port_text = call(host.commands(), "oauth_start", Json::object());
    ASSERT_TRUE(port_text);
    // oauth_start answers the listener's port as JSON text, e.g. "41234".
    auto port = Json::parse(*port_text).get<int>();
    ASSERT_GT(port, 0);

    httplib::Client browser("127.0.0.1", port);
    auto res = browser.Get("/?code=abc&state=xyz");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "Please return to the app.");

    auto events = shell.wait_events(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "oauth://url");
    EXPECT_EQ(Json::parse(events[0].payload), "http://127.0.0.1:" + std::to_string(port) + "/?code=abc&state=xyz");

    shell.drain_main(1);  // the listener closes itself on the main thread
    httplib::Client late("127.0.0.1", port);
    // The connection timeout keeps the refused connect below from hanging the test.
    late.set_connection_timeout(1);
    EXPECT_FALSE(late.Get("/?code=again"));
}

TEST_F(Services, AnInvalidRedirectRequestIsReportedAndTheListenerWaitsOn) {
    auto port = Json::parse(*call(host.commands(), "oauth_start", Json::object())).get<int>();
    httplib::Client browser("127.0.0.1", port);
    httplib::Request odd;
    odd.method = "GET";
    odd.path = "*";
    auto bad = browser.send(odd);
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
    auto events = shell.wait_events(1);
    EXPECT_EQ(events[0].event, "oauth://invalid-url");
    // Without any drain_main, the same listener still takes a valid redirect afterwards, which
    // becomes the second event.
    EXPECT_TRUE(browser.Get("/?code=1"));
    EXPECT_EQ(shell.wait_events(2).back().event, "oauth://url");
}

TEST_F(Services, CancellingByPortClosesOnlyThatListener) {
    auto a = Json::parse(*call(host.commands(), "oauth_start", Json::object())).get<int>();
    auto b = Json::parse(*call(host.commands(), "oauth_start", Json::object())).get<int>();
    // Each oauth_start opens a listener of its own on its own port, which oauth_cancel then names.
    ASSERT_NE(a, b);
    EXPECT_EQ(call(host.commands(), "oauth_cancel", {{"port", a}}), "null");
    EXPECT_EQ(call(host.commands(), "oauth_cancel", {{"port", a}}), "null");  // twice is harmless
    httplib::Client gone("127.0.0.1", a), open("127.0.0.1", b);
    gone.set_connection_timeout(1);
    EXPECT_FALSE(gone.Get("/cb"));
    // The surviving listener answers "/cb" with some response; only the connection matters here.
    EXPECT_TRUE(open.Get("/cb"));
}

TEST_F(Services, EventsFromThePageGoBackToTheMainWindow) {
    EXPECT_EQ(call(host.commands(), "event_emit", {{"event", "saved"}, {"payload", {{"b", 1}, {"a", 2}}}}), "null");
    auto events = shell.wait_events(1);
    EXPECT_EQ(events[0].event, "saved");
    // The payload keeps the key order it was given in ("b" before "a"), so it is not re-sorted on
    // the way to the shell.
    EXPECT_EQ(events[0].payload, "{\"b\":1,\"a\":2}");
}

TEST_F(Services, WindowControlsActOnTheMainWindow) {
    auto closed = call(host.commands(), "window_close", Json::object());
    // Window commands fail until a window labelled "main" exists, with has_window deciding.
    ASSERT_FALSE(closed) << "no main window yet";
    EXPECT_EQ(closed.error(), "no window labelled \"main\"");
    WindowOptions main;
    main.label = "main";
    ASSERT_TRUE(shell.create_window(main));
    for (auto name : {"window_close", "window_minimize", "window_toggle_maximize", "window_start_drag"})
        EXPECT_EQ(call(host.commands(), name, Json::object()), "null") << name;
    using C = WindowControl;
    // Each command records exactly one control, in call order, all on the main window.
    EXPECT_EQ(shell.controls,
              (std::vector<std::pair<std::string, C>>{
                  {"main", C::Close}, {"main", C::Minimize}, {"main", C::ToggleMaximize}, {"main", C::StartDrag}}));
}

TEST_F(Services, DialogArgumentsAreReadIntoTheRequest) {
    auto picked = call(host.commands(), "dialog_open",
                       {{"title", "Choose a builder folder"},
                        {"directory", true},
                        {"filters", {{{"name", "JSON"}, {"extensions", {"json"}}}}}});
    // The default dialog_answer of FakeShell comes back as "null".
    EXPECT_EQ(picked, "null");
    ASSERT_EQ(shell.dialogs.size(), 1u);
    // "directory": true turns dialog_open into an OpenFolder request.
    EXPECT_EQ(shell.dialogs[0].kind, DialogRequest::Kind::OpenFolder);
    EXPECT_EQ(shell.dialogs[0].title, "Choose a builder folder");
    ASSERT_EQ(shell.dialogs[0].filters.size(), 1u);
    EXPECT_EQ(shell.dialogs[0].filters[0].extensions, std::vector<std::string>{"json"});

    auto bad = call(host.commands(), "dialog_confirm", {{"message", "Sure?"}, {"filters", "json"}});
    ASSERT_FALSE(bad);
    // Filters given as a string instead of a list are refused; the error names the command and the
    // argument.
    EXPECT_EQ(bad.error(), "command dialog_confirm: argument filters must be a list of {name, extensions}");
}

TEST(PageSettings, OutsideAddressesFollowTheEnvironment) {
    // Read from the page's own table, in its order.
    const std::vector<std::pair<std::string, std::string>> shipped = {
        {"vocabularyOrigin", "https://vocab.kelvane.app"},
        {"modelHost", "https://models.kelvane.app"},
        {"builderPublisherHost", "https://builders.kelvane.app"},
        {"webInstallBase", "https://kelvane.app/install"},
        {"updateEndpoint", "https://releases.kelvane.app/latest.json"},
        {"syncServer", "https://sync.kelvane.app"},
        {"orlavanIdIssuer", "https://id.orlavan.net"},
        {"orlavanIdPage", "https://orlavan.net"},
        {"octothorpesServer", "https://octothorp.es/"},
    };
    // The pairs are compared as ordered vectors, so items() must yield the keys in the order of
    // the table above.
    std::vector<std::pair<std::string, std::string>> given;
    Json settings = Host::page_settings();
    for (auto& [key, value] : settings.items()) given.emplace_back(key, value.get<std::string>());
    EXPECT_EQ(given, shipped);
    // setenv changes the whole process, so the variable is removed again below to keep later tests
    // on the shipped value.
    setenv("KELVANE_MODEL_HOST", "http://127.0.0.1:9999", 1);
    EXPECT_EQ(Host::page_settings()["modelHost"], "http://127.0.0.1:9999");
    unsetenv("KELVANE_MODEL_HOST");
}

}  // namespace
