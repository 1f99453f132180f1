/*
 * Tests the loopback preview server. Each test starts a fresh Previews server and a FakeShell.
 * open_preview decodes base64-encoded build files, stores them under a site id, and opens, reloads
 * or redirects that site's window through the shell, which records windows, scripts and focus.
 * Ordinary requests go through an httplib client. Requests that need exact bytes, such as a
 * missing or doubled Host header or several exchanges on one kept-alive connection, go through the
 * raw helpers. preview_page_path, which picks the page a window opens, is tested on its own.
 */
#include <httplib.h>

#include <gtest/gtest.h>

#include "fake_shell.hpp"
#include "base/base64.hpp"
#include "preview/previews.hpp"
#include "raw_http.hpp"

using namespace kelvane;
using kelvane::testing::FakeShell;
using kelvane::testing::Headers;
using kelvane::testing::keep_alive_request;
using kelvane::testing::raw_exchange;
using kelvane::testing::RawConnection;
using kelvane::testing::request_bytes;

namespace {

// One answer as the tests see it; status 0 with empty strings means no answer came.
struct Served {
    int status;
    std::string type;
    std::string body;
    std::string cache;
};

struct PreviewServer : ::testing::Test {
    FakeShell shell;
    std::shared_ptr<Previews> previews;

    // A failed start fails the test here, before any test body runs.
    void SetUp() override {
        auto started = Previews::start();
        ASSERT_TRUE(started) << started.error();
        previews = *started;
    }

    // Base64-encodes the bytes, since BuildFile carries its contents encoded and open_preview
    // decodes them.
    static BuildFile file(std::string rel, std::string bytes) { return {std::move(rel), base64_encode(bytes)}; }

    void preview(const std::string& site, std::vector<BuildFile> files, std::optional<std::string> path = {}) {
        auto r = open_preview(shell, *previews, site, files, path);
        ASSERT_TRUE(r) << r.error();
    }

    // Sends the target bytes exactly as given.
    Served get(const std::string& target) {
        // Makes a new client on each call, so no request shares a connection with another.
        httplib::Client client("127.0.0.1", previews->port());
        httplib::Request req;
        req.method = "GET";
        req.path = target;
        auto res = client.send(req);
        if (!res) return {0, "", "", ""};
        return {res->status, res->get_header_value("Content-Type"), res->body, res->get_header_value("Cache-Control")};
    }

    // The Host value the server accepts: its own loopback address with its port.
    std::string own_host() const { return "127.0.0.1:" + std::to_string(previews->port()); }
};

// A positive port shows the server bound to a port the system chose.
TEST_F(PreviewServer, ListensOnLoopbackWithASystemPort) { EXPECT_GT(previews->port(), 0); }

// The files include names with a space, non-ASCII bytes, "?", "%" and "+", plus both a file "blog"
// and a folder index "blog/index.html". Each decoding and lookup rule below therefore has a file
// that only it reaches.
TEST_F(PreviewServer, AnswersRequestTargetsByTheLookupRules) {
    preview("site", {
                        file("index.html", "root"),
                        file("blog/index.html", "blog index"),
                        file("blog", "bare blog"),
                        file("a b.html", "spaced"),
                        file("caf\xC3\xA9.txt", "accent"),
                        file("search?q=1", "with query"),
                        file("100%.txt", "percent"),
                        file("a+b.txt", "plus"),
                    });
    struct Case {
        const char* target;
        int status;
        const char* body;
    };
    // Targets are percent-decoded, with either hex case, before the lookup. Leading slashes
    // collapse, a trailing "/" means that folder's index.html, and anything not stored gets 404
    // "not found".
    const Case cases[] = {
        {"/site", 404, "not found"},  // no second "/"
        {"/site/", 200, "root"},
        {"//site/", 200, "root"},  // extra leading "/"
        {"///site/index.html", 200, "root"},
        {"/site/blog/", 200, "blog index"},
        {"/site/blog", 200, "bare blog"},
        {"/site/index.html?v=2", 404, "not found"},  // query text is part of the key
        {"/site/search?q=1", 200, "with query"},
        {"/site/a%20b.html", 200, "spaced"},
        {"/site/caf%C3%A9.txt", 200, "accent"},
        {"/site/caf%c3%a9.txt", 200, "accent"},
        {"/site/100%.txt", 200, "percent"},  // a lone "%" stays
        {"/site/a+b.txt", 200, "plus"},      // "+" is not a space
        {"/site/missing.html", 404, "not found"},
        {"/other/", 404, "not found"},
        {"/", 404, "not found"},
        {"/%73ite/", 200, "root"},  // the site id is decoded too
    };
    for (auto& c : cases) {
        auto got = get(c.target);
        EXPECT_EQ(got.status, c.status) << c.target;
        EXPECT_EQ(got.body, c.body) << c.target;
    }
    // Previews are never cached, and error answers are UTF-8 plain text, while files get no
    // charset.
    EXPECT_EQ(get("/site/").cache, "no-store");
    EXPECT_EQ(get("/nope/x").type, "text/plain; charset=utf-8");
}

// Types come from the text after the last ".", compared without regard to case; an unknown or
// absent extension gives application/octet-stream.
TEST_F(PreviewServer, TypesFilesByTheirExtensionWithoutCharset) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.html", "text/html"},
        {"a.HTM", "text/html"},
        {"s.css", "text/css"},
        {"m.mjs", "text/javascript"},
        {"j.JS", "text/javascript"},
        {"d.json", "application/json"},
        {"i.svg", "image/svg+xml"},
        {"p.PNG", "image/png"},
        {"q.jpeg", "image/jpeg"},
        {"g.gif", "image/gif"},
        {"w.webp", "image/webp"},
        {"favicon.ico", "image/x-icon"},
        {"t.txt", "text/plain"},
        {"feed.xml", "application/xml"},
        {"f.woff", "font/woff"},
        {"F.WOFF2", "font/woff2"},
        {"f.ttf", "font/ttf"},
        {"README", "application/octet-stream"},
        {"x.wasm", "application/octet-stream"},
        {"archive.tar.gz", "application/octet-stream"},
        {"dir.v2/file", "application/octet-stream"},  // the text after the last "." decides
    };
    std::vector<BuildFile> files;
    // All cases go into one site, uploaded once.
    for (auto& [name, type] : cases) files.push_back(file(name, "x"));
    preview("types", files);
    for (auto& [name, type] : cases) {
        auto got = get(std::string("/types/") + name);
        EXPECT_EQ(got.status, 200) << name;
        EXPECT_EQ(got.type, type) << name;
    }
}

TEST_F(PreviewServer, ServesBinaryBytesExactly) {
    std::string bytes;
    // 200 KiB in which every byte value appears. Since 131 is odd, each run of 256 consecutive i
    // gives each byte once, starting 0, 131, 6 (262 mod 256).
    for (int i = 0; i < 200 * 1024; ++i) bytes += static_cast<char>(i * 131 % 256);
    preview("bin", {file("img.png", bytes)});
    EXPECT_EQ(get("/bin/img.png").body, bytes);
}

// The second upload replaces the site's whole file set, so old.css, which is absent from it, is
// gone.
TEST_F(PreviewServer, ASecondPreviewReplacesTheFirstWhole) {
    preview("s", {file("index.html", "one"), file("old.css", "x")});
    preview("s", {file("index.html", "two")});
    EXPECT_EQ(get("/s/").body, "two");
    EXPECT_EQ(get("/s/old.css").status, 404);
}

// An empty list clears the site rather than leaving the earlier files in place.
TEST_F(PreviewServer, AnEmptyFileListStoresAnEmptySite) {
    preview("s", {file("index.html", "one")});
    preview("s", {});
    EXPECT_EQ(get("/s/").status, 404);
    EXPECT_EQ(get("/s/index.html").status, 404);
}

// When a path repeats in one upload, the later file's bytes are the ones served.
TEST_F(PreviewServer, ALaterDuplicatePathWins) {
    preview("s", {file("index.html", "first"), file("index.html", "second")});
    EXPECT_EQ(get("/s/").body, "second");
}

// The three-character "aGk" is not a whole base64 group, so the upload fails before anything is
// stored or any window is touched.
TEST_F(PreviewServer, ADecodeFailureStoresNothingAndTouchesNoWindow) {
    preview("s", {file("index.html", "kept")});
    // Cleared so that only scripts run by the failing call would show.
    shell.scripts.clear();
    std::vector<BuildFile> files{file("index.html", "new"), {"img/bad.png", "aGk"}};
    auto r = open_preview(shell, *previews, "s", files, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "decode img/bad.png: invalid length 3");
    EXPECT_EQ(get("/s/").body, "kept");
    EXPECT_TRUE(shell.scripts.empty());
    EXPECT_TRUE(shell.focused.empty());
}

// A site gets one window, with id "preview-" plus the site id, opened at the site's root URL with
// the id percent-encoded. Creating the window loads that URL, so no script runs the first time.
TEST_F(PreviewServer, OpensOneWindowPerSiteAndReloadsOrRedirectsIt) {
    preview("my site", {file("index.html", "x"), file("about.html", "y")});
    ASSERT_TRUE(shell.windows.contains("preview-my site"));
    const auto& w = shell.windows["preview-my site"];
    std::string base = "http://127.0.0.1:" + std::to_string(previews->port()) + "/my%20site/";
    EXPECT_EQ(w.url, base);
    EXPECT_EQ(w.title, "Preview \xE2\x80\x94 my site");
    EXPECT_EQ(std::pair(w.width, w.height), std::pair(1000, 720));
    EXPECT_TRUE(w.decorations) << "preview windows keep the default frame";
    EXPECT_FALSE(w.bridge) << "preview windows have no access to the host";
    EXPECT_TRUE(shell.scripts.empty());

    // Later uploads reuse the window. Without a page it reloads; with one it is sent there by
    // location.replace. Either way it is focused.
    preview("my site", {file("index.html", "x"), file("about.html", "y")});
    preview("my site", {file("index.html", "x"), file("about.html", "y")}, "/about.html");
    ASSERT_EQ(shell.scripts.size(), 2u);
    EXPECT_EQ(shell.scripts[0], std::pair(std::string("preview-my site"), std::string("location.reload()")));
    EXPECT_EQ(shell.scripts[1].second, "location.replace('" + base + "about.html')");
    EXPECT_EQ(shell.focused, (std::vector<std::string>{"preview-my site", "preview-my site"}));
    EXPECT_EQ(shell.windows.size(), 1u);
}

// The shell's error is returned, yet the new files are already being served.
TEST_F(PreviewServer, AWindowFailureStillKeepsTheNewFiles) {
    shell.fail_create = "no display";
    auto r = open_preview(shell, *previews, "s", {file("index.html", "stored")}, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "no display");
    EXPECT_EQ(get("/s/").body, "stored");
}

TEST_F(PreviewServer, ASiteIdWithASlashStaysOneSegment) {
    preview("a/b", {file("index.html", "x")});
    // The "/" in the id is encoded as %2F, so the site stays one path segment in the URL.
    EXPECT_TRUE(shell.windows["preview-a/b"].url.ends_with("/a%2Fb/"));
}

// Only the names matter here, so contents are null. The result is the path to open relative to the
// site root: "" for the root, a folder index as its folder, and spaces encoded. Anything not sent,
// or anything with a ".." segment, falls back to the root.
TEST(PreviewPagePath, ChoosesAPageAmongTheSentFiles) {
    SitePreview files;
    for (auto name : {"index.html", "about.html", "blog/index.html", "blog/post one.html", "docs/..x.html"})
        files[name] = PreviewFile{"text/html", nullptr};
    struct Case {
        std::optional<std::string> requested;
        const char* page;
    };
    const Case cases[] = {
        {std::nullopt, ""},
        {"", ""},
        {"///", ""},
        {"index.html", ""},
        {"/index.html", ""},
        {"about.html", "about.html"},
        {"//about.html", "about.html"},
        {"blog/", "blog/"},
        {"blog/index.html", "blog/"},
        {"blog", ""},  // not a sent file
        {"blog/post one.html", "blog/post%20one.html"},
        {"blog/../about.html", ""},
        {"../about.html", ""},
        {"docs/..x.html", "docs/..x.html"},  // ".." only as a whole segment
        {"missing.html", ""},
    };
    for (auto& c : cases) EXPECT_EQ(preview_page_path(c.requested, files), c.page) << c.requested.value_or("<none>");
}

TEST(PreviewPagePath, ANestedIndexPageWithoutTheFolderIndexIsTheRoot) {
    // "blog/" would mean blog/index.html, which was not sent, so the root is chosen.
    SitePreview files{{"index.html", {"text/html", nullptr}}};
    EXPECT_EQ(preview_page_path("blog/", files), "");
}

TEST_F(PreviewServer, AnswersOnlyRequestsNamingItsOwnLoopbackAddress) {
    preview("site", {file("index.html", "root")});
    std::string port = std::to_string(previews->port());
    // The next port, wrapping to 1 after 65535, so it is always a valid port other than the
    // server's.
    std::string other_port = std::to_string(previews->port() == 65535 ? 1 : previews->port() + 1);
    struct Case {
        const char* what;
        Headers headers;
        int status;
        const char* body;
    };
    const Case cases[] = {
        {"127.0.0.1 and the port", {{"Host", "127.0.0.1:" + port}}, 200, "root"},
        {"localhost and the port", {{"Host", "localhost:" + port}}, 200, "root"},
        {"no Host", {}, 404, "not found"},
        {"empty Host", {{"Host", ""}}, 404, "not found"},
        {"127.0.0.1 without a port", {{"Host", "127.0.0.1"}}, 404, "not found"},
        {"localhost without a port", {{"Host", "localhost"}}, 404, "not found"},
        {"another port", {{"Host", "127.0.0.1:" + other_port}}, 404, "not found"},
        {"an empty port", {{"Host", "localhost:"}}, 404, "not found"},
        {"a rebound name with the port", {{"Host", "evil.example:" + port}}, 404, "not found"},
        {"a name ending in localhost", {{"Host", "evil.localhost:" + port}}, 404, "not found"},
        {"localhost with a trailing dot", {{"Host", "localhost.:" + port}}, 404, "not found"},
        {"upper-case LOCALHOST", {{"Host", "LOCALHOST:" + port}}, 404, "not found"},
        {"IPv6 loopback", {{"Host", "[::1]:" + port}}, 404, "not found"},
        {"port with leading zero", {{"Host", "127.0.0.1:0" + port}}, 404, "not found"},
        {"a second Host",
         {{"Host", "127.0.0.1:" + port}, {"Host", "evil.example:" + port}},
         400,
         "duplicate Host header"},
    };
    for (auto& c : cases) {
        // request_bytes adds Content-Length: 0 and Connection: close, so each case is one exchange
        // on a new connection.
        auto got = raw_exchange(previews->port(), request_bytes("GET", "/site/", c.headers, ""));
        EXPECT_EQ(got.status, c.status) << c.what;
        EXPECT_EQ(got.body, c.body) << c.what;
    }
}

// HEAD then GET on one kept-alive connection. If the HEAD answer carried a body, those bytes would
// lead the GET answer and its head would not start with "HTTP/1.1 ". The HEAD's Content-Length
// must still equal the GET body's size.
TEST_F(PreviewServer, HeadGetsTheHeaderOnlyAndTheConnectionStaysInStep) {
    preview("site", {file("index.html", "root page"), file("a.css", "body{}")});
    RawConnection connection(previews->port(), 5);
    for (const char* target : {"/site/", "/site/a.css", "/site/missing"}) {
        ASSERT_TRUE(connection.send(keep_alive_request("HEAD", target, {{"Host", own_host()}})));
        auto head = connection.read_answer(true);
        ASSERT_NE(head.status, 0) << target;
        ASSERT_TRUE(connection.send(keep_alive_request("GET", target, {{"Host", own_host()}})));
        auto get = connection.read_answer();
        EXPECT_EQ(get.status, head.status) << target;
        EXPECT_TRUE(get.head.starts_with("HTTP/1.1 ")) << target << ": the HEAD answer carried a body: " << get.head;
        EXPECT_NE(head.head.find("\r\nContent-Length: " + std::to_string(get.body.size())), std::string::npos)
            << head.head;
    }
    // A last GET shows the connection is still in step after the loop.
    ASSERT_TRUE(connection.send(keep_alive_request("GET", "/site/a.css", {{"Host", own_host()}})));
    EXPECT_EQ(connection.read_answer().body, "body{}");
}

TEST_F(PreviewServer, RequestBodiesOfAnySizeAreIgnored) {
    preview("site", {file("index.html", "root")});
    // 5 << 20 is 5,242,880 bytes, or 5 MiB.
    std::string big(5 << 20, 'x');
    httplib::Client client("127.0.0.1", previews->port());
    auto posted = client.Post("/site/", big, "application/octet-stream");
    ASSERT_TRUE(posted) << httplib::to_string(posted.error());
    EXPECT_EQ(posted->status, 200);
    EXPECT_EQ(posted->body, "root");

    // A kept-alive client sending bodies, framed either way, gets each answer.
    RawConnection connection(previews->port(), 10);
    // The server must read past each body, by Content-Length here and by chunks in the PUT.
    // Otherwise those bytes would be taken as the next request, and the answers that follow would
    // not match.
    ASSERT_TRUE(connection.send(keep_alive_request(
        "POST", "/site/", {{"Host", own_host()}, {"Content-Length", std::to_string(big.size())}}, big)));
    EXPECT_EQ(connection.read_answer().body, "root");
    ASSERT_TRUE(connection.send(keep_alive_request(
        "PUT", "/site/missing", {{"Host", own_host()}, {"Transfer-Encoding", "chunked"}}, "4\r\nabcd\r\n0\r\n\r\n")));
    EXPECT_EQ(connection.read_answer().body, "not found");
    ASSERT_TRUE(connection.send(keep_alive_request("GET", "/site/index.html", {{"Host", own_host()}})));
    EXPECT_EQ(connection.read_answer().body, "root");
}

}  // namespace
