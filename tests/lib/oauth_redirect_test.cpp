#include <gtest/gtest.h>

#include "fake_shell.hpp"
#include "lib/oauth_redirect.hpp"
#include "raw_http.hpp"

using namespace kelvane;
using kelvane::testing::FakeShell;
using kelvane::testing::Headers;
using kelvane::testing::raw_exchange;
using kelvane::testing::request_bytes;

namespace {

// What a browser sends when the provider redirects it to the listener.
Headers browser_headers(std::uint16_t port) {
    // These are the Sec-Fetch headers of a top-level navigation arriving from another site, with
    // localhost as the Host.
    return {{"Host", "localhost:" + std::to_string(port)},
            {"Sec-Fetch-Mode", "navigate"},
            {"Sec-Fetch-Dest", "document"},
            {"Sec-Fetch-Site", "cross-site"}};
}

TEST(OAuthRedirectListener, OnlyTheBrowsersRedirectReachesThePageAndOnlyOnce) {
    FakeShell shell;
    OAuthRedirects redirects(shell);
    auto started = redirects.start();
    ASSERT_TRUE(started) << started.error();
    std::uint16_t port = *started;
    std::string host = "localhost:" + std::to_string(port);

    struct Case {
        const char* what;
        std::string method, target;
        Headers headers;
        std::string body;
    };
    // Each case differs from the accepted redirect in its method, path, Host or fetch headers. A
    // plain GET of "/" with a loopback Host and no fetch headers is accepted (see the next test),
    // so each refusal below comes from the part that differs.
    const Case cases[] = {
        {"a POST on the redirect path", "POST", "/?code=evil&state=evil", {{"Host", host}}, ""},
        {"a form posted by another site",
         "POST",
         "/evil",
         {{"Host", host}, {"Origin", "https://evil.example"}, {"Content-Type", "text/plain"}},
         "code=evil"},
        {"a GET on another path", "GET", "/evil?code=evil&state=evil", {{"Host", host}}, ""},
        {"a GET of the favicon", "GET", "/favicon.ico", {{"Host", host}}, ""},
        {"a GET of a path that only starts like it", "GET", "//?code=evil", {{"Host", host}}, ""},
        {"an encoded question mark", "GET", "/%3Fcode=evil", {{"Host", host}}, ""},
        {"a HEAD of the redirect", "HEAD", "/?code=evil&state=evil", {{"Host", host}}, ""},
        {"an OPTIONS preflight",
         "OPTIONS",
         "/?code=evil",
         {{"Host", host}, {"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "GET"}},
         ""},
        {"a PUT", "PUT", "/", {{"Host", host}}, "x"},
        {"a name rebound to the loopback address",
         "GET",
         "/?code=evil&state=evil",
         {{"Host", "evil.example:" + std::to_string(port)}},
         ""},
        {"no Host at all", "GET", "/?code=evil&state=evil", {}, ""},
        {"another site's image",
         "GET",
         "/?code=evil&state=evil",
         {{"Host", host}, {"Sec-Fetch-Mode", "no-cors"}, {"Sec-Fetch-Dest", "image"}},
         ""},
        {"another site's fetch",
         "GET",
         "/?code=evil&state=evil",
         {{"Host", host}, {"Origin", "https://evil.example"}, {"Sec-Fetch-Mode", "cors"}, {"Sec-Fetch-Dest", "empty"}},
         ""},
        {"a frame on another site",
         "GET",
         "/?code=evil&state=evil",
         {{"Host", host}, {"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "iframe"}},
         ""},
    };
    for (auto& c : cases) {
        auto answer = raw_exchange(port, request_bytes(c.method, c.target, c.headers, c.body));
        EXPECT_EQ(answer.status, 404) << c.what;
    }
    // Every answer above came after its handler ran, so nothing was sent on.
    EXPECT_TRUE(shell.wait_events(0).empty());

    auto real = raw_exchange(port, request_bytes("GET", "/?code=abc&state=xyz", browser_headers(port), ""));
    EXPECT_EQ(real.status, 200);
    EXPECT_EQ(real.body, "Please return to the app.");
    auto events = shell.wait_events(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].window, "main");
    EXPECT_EQ(events[0].event, "oauth://url");
    EXPECT_EQ(Json::parse(events[0].payload), "http://127.0.0.1:" + std::to_string(port) + "/?code=abc&state=xyz");

    // Until it closes, a second redirect is refused rather than handed on.
    auto again = raw_exchange(port, request_bytes("GET", "/?code=second&state=xyz", browser_headers(port), ""));
    EXPECT_EQ(again.status, 410);
    // The refused second redirect added no event: there is still exactly one.
    EXPECT_EQ(shell.wait_events(0).size(), 1u);

    shell.drain_main(1);  // the listener closes itself on the main thread
    // After the queued close has run, nothing answers on the port, and raw_exchange reports status
    // 0.
    EXPECT_EQ(raw_exchange(port, request_bytes("GET", "/?code=late", browser_headers(port), "")).status, 0);
}

// Older browsers, and scripted clients that play the browser in tests, send
// no Sec-Fetch-Dest.
TEST(OAuthRedirectListener, ARedirectWithoutFetchHeadersIsStillHeard) {
    FakeShell shell;
    OAuthRedirects redirects(shell);
    auto port = redirects.start();
    ASSERT_TRUE(port) << port.error();
    auto answer = raw_exchange(
        *port, request_bytes("GET", "/?code=c&state=s", {{"Host", "127.0.0.1:" + std::to_string(*port)}}, ""));
    EXPECT_EQ(answer.status, 200);
    auto events = shell.wait_events(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "oauth://url");
}

TEST(OAuthRedirectListener, AListenerThatWaitedTooLongClosesAndSaysSo) {
    FakeShell shell;
    // The 50 ms time-out makes the listener give up almost at once.
    OAuthRedirects redirects(shell, std::chrono::milliseconds(50));
    auto port = redirects.start();
    ASSERT_TRUE(port) << port.error();
    auto events = shell.wait_events(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].window, "main");
    EXPECT_EQ(events[0].event, "oauth://timeout");
    // The time-out event carries the listener's port as its payload, the value the page would pass
    // to cancel.
    EXPECT_EQ(Json::parse(events[0].payload), *port);

    // Closed before the page heard of it: the redirect can no longer arrive.
    auto late = raw_exchange(*port, request_bytes("GET", "/?code=c&state=s", browser_headers(*port), ""));
    EXPECT_EQ(late.status, 0);
    redirects.cancel(*port);  // the page cancelling afterwards is harmless

    // The next sign-in gets a listener, and a time-out, of its own.
    auto next = redirects.start();
    ASSERT_TRUE(next) << next.error();
    events = shell.wait_events(2);
    ASSERT_EQ(events.size(), 2u);
    // The second event belongs to the new listener, shown by its port in the payload.
    EXPECT_EQ(Json::parse(events[1].payload), *next);
}

}  // namespace
