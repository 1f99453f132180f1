// What the server module does for listeners that face callers they cannot
// trust yet: duplicate Host headers, descriptors children could inherit,
// callers checked before their body is read, the connections and body bytes
// unknown callers may hold.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <string>

#include "net/http_server.hpp"
#include "raw_http.hpp"

using namespace kelvane;
using namespace kelvane::testing;

namespace {

// Answers 200 with the request body unchanged.
HttpResponse echo(const HttpRequest& request) { return HttpResponse::text(200, request.body); }

// Returns nullptr after a non-fatal failure if the server does not start; callers check with
// ASSERT_TRUE.
std::unique_ptr<HttpServer> start(HttpServer::Options options, HttpServer::Handler handler = echo) {
    auto server = HttpServer::start(0, std::move(options), std::move(handler));
    EXPECT_TRUE(server) << server.error().reason;
    return server ? std::move(*server) : nullptr;
}

TEST(HttpServerTrust, ARequestWithTwoHostHeadersIsRefused) {
    struct Case {
        const char* what;
        Headers headers;
        int status;
    };
    // A second Host header is refused in every form, even with the same value or with the name in
    // another case, so header names are compared without case.
    const Case cases[] = {
        {"one Host", {{"Host", "127.0.0.1"}}, 200},
        {"two Hosts", {{"Host", "127.0.0.1"}, {"Host", "evil.example"}}, 400},
        {"the same Host twice", {{"Host", "127.0.0.1"}, {"Host", "127.0.0.1"}}, 400},
        {"two spellings", {{"Host", "127.0.0.1"}, {"host", "evil.example"}}, 400},
    };
    // The same cases run against a default server and an async one with handler_reads_body, so
    // both paths must apply the check.
    HttpServer::Options blocking;
    auto server = start(blocking);
    HttpServer::Options async;
    async.async_handler = [](const HttpRequest& r, std::shared_ptr<HttpResponder> out) { out->send(echo(r)); };
    async.handler_reads_body = true;
    // nullptr because the async_handler in the options answers instead.
    auto early = start(async, nullptr);
    ASSERT_TRUE(server && early);
    for (auto* s : {server.get(), early.get()})
        for (auto& c : cases) {
            auto got = raw_exchange(s->port(), request_bytes("POST", "/", c.headers, "hi"));
            EXPECT_EQ(got.status, c.status) << c.what;
            if (c.status == 400) EXPECT_EQ(got.body, "duplicate Host header") << c.what;
        }
}

// The descriptors of this process that are TCP sockets bound to `port`: the
// listener and the connections it accepted.
std::vector<int> sockets_on(std::uint16_t port) {
    std::vector<int> out;
    // Each entry name in /proc/self/fd is a descriptor number. getsockname fails on descriptors
    // that are not sockets, such as the one this iterator opens, so those are skipped. Only IPv4
    // sockets whose local port is `port` are kept.
    for (auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = std::stoi(entry.path().filename());
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) continue;
        if (address.ss_family != AF_INET) continue;
        if (ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port) == port) out.push_back(fd);
    }
    return out;
}

TEST(HttpServerTrust, TheListenerAndEveryConnectionAreCloseOnExec) {
    auto server = start({});
    ASSERT_TRUE(server);
    RawConnection open(server->port());
    ASSERT_TRUE(open.send(keep_alive_request("POST", "/", {{"Host", "h"}, {"Content-Length", "1"}}, "a")));
    ASSERT_EQ(open.read_answer().body, "a");
    auto fds = sockets_on(server->port());
    // The test's own client socket has its own local port, so it is not counted; only the listener
    // and the accepted connection remain.
    ASSERT_EQ(fds.size(), 2u) << "the listener and one connection";
    for (int fd : fds) EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
}

// A handler that lets only "/in" read its body, and counts the bodies it saw.
struct Gatekeeper {
    // Counts bodies fully read and echoed; the refused and too-large cases leave it alone.
    std::atomic<int> bodies = 0;
    HttpServer::Options options(HttpLimits limits = {}) {
        HttpServer::Options o;
        o.limits = std::move(limits);
        o.handler_reads_body = true;
        o.async_handler = [this](const HttpRequest& request, std::shared_ptr<HttpResponder> out) {
            EXPECT_TRUE(request.body.empty());
            // Any target other than /in is refused with 401 from the head alone, and its body is
            // never read.
            if (request.target != "/in") return out->send(HttpResponse::text(401, "who are you"));
            // The request is vouched for before its body is read. When `read` is false the
            // callback sends nothing: the 413 and 503 cases show the server answering by itself.
            out->vouch();
            out->read_body([this, &request, out](bool read) {
                if (!read) return;
                ++bodies;
                out->send(HttpResponse::text(200, request.body));
            });
        };
        return o;
    }
};

TEST(HttpServerTrust, AHandlerRefusesFromTheHeaderAndTheBodyIsNeverRead) {
    Gatekeeper gate;
    auto server = start(gate.options(HttpLimits{.body = 1024}), nullptr);
    ASSERT_TRUE(server);
    // The body is announced but never sent: only an answer from the header can come.
    RawConnection waiting(server->port(), 20);
    // 7,000,000 bytes are announced and none are sent, so the answer can only come from the head.
    // It must carry Connection: close, since the unread body would otherwise be taken as the next
    // request.
    ASSERT_TRUE(waiting.send(keep_alive_request("POST", "/out", {{"Host", "h"}, {"Content-Length", "7000000"}})));
    auto refused = waiting.read_answer();
    EXPECT_EQ(refused.status, 401);
    EXPECT_NE(refused.head.find("Connection: close"), std::string::npos) << refused.head;
    EXPECT_TRUE(waiting.closed_by_server());

    struct Case {
        const char* what;
        std::string bytes;
        int status;
        std::string body;
    };
    // Three cases reach the body callback (let in, empty, chunked), which is why `bodies` ends at
    // 3. The chunk-size lines are hex for the lengths of the bytes that follow.
    const Case cases[] = {
        {"a body let in", request_bytes("POST", "/in", {{"Host", "h"}}, "hello"), 200, "hello"},
        {"no body", request_bytes("GET", "/in", {{"Host", "h"}}, ""), 200, ""},
        {"chunked",
         request_bytes("POST", "/in", {{"Host", "h"}, {"Transfer-Encoding", "chunked"}}, "2\r\nhi\r\n0\r\n\r\n"), 200,
         "hi"},
        {"too large by its length", request_bytes("POST", "/in", {{"Host", "h"}}, std::string(2000, 'x')), 413,
         "payload too large"},
        {"too large once chunked",
         request_bytes("POST", "/in", {{"Host", "h"}, {"Transfer-Encoding", "chunked"}},
                       "7d0\r\n" + std::string(2000, 'x') + "\r\n0\r\n\r\n"),
         413, "payload too large"},
        {"a body refused", request_bytes("POST", "/out", {{"Host", "h"}}, std::string(100000, 'x')), 401,
         "who are you"},
    };
    for (auto& c : cases) {
        auto got = raw_exchange(server->port(), c.bytes);
        EXPECT_EQ(got.status, c.status) << c.what;
        EXPECT_EQ(got.body, c.body) << c.what;
    }
    EXPECT_EQ(gate.bodies, 3);
    // A kept-alive connection goes on after a body it read.
    RawConnection kept(server->port());
    // Two bodies in a row on one connection show it stays usable after a body the handler read.
    for (const char* text : {"one", "two"}) {
        ASSERT_TRUE(kept.send(keep_alive_request("POST", "/in", {{"Host", "h"}, {"Content-Length", "3"}}, text)));
        EXPECT_EQ(kept.read_answer().body, text);
    }
}

TEST(HttpServerTrust, BodiesHeldAtOnceAreBoundedAcrossConnections) {
    Gatekeeper gate;
    // The cap of 1000 body bytes is counted across all connections together, not per request.
    auto server = start(gate.options(HttpLimits{.body = 1 << 20, .bodies_at_once = 1000}), nullptr);
    ASSERT_TRUE(server);
    // 600 bytes announced and partly sent, so they stay held.
    RawConnection holding(server->port(), 20);
    // With Expect: 100-continue the server sends an interim 100 before the body. read_answer(true)
    // returns it, and then 100 of the 600 announced bytes are sent so that the 600 stay held.
    ASSERT_TRUE(holding.send(
        keep_alive_request("POST", "/in", {{"Host", "h"}, {"Content-Length", "600"}, {"Expect", "100-continue"}})));
    ASSERT_TRUE(holding.read_answer(true).got_continue);
    ASSERT_TRUE(holding.send(std::string(100, 'x')));

    // 600 held plus 500 is 1100, over 1000, so 503 with Retry-After; the same 500 bytes sent
    // chunked are refused too.
    auto refused = raw_exchange(server->port(), request_bytes("POST", "/in", {{"Host", "h"}}, std::string(500, 'y')));
    EXPECT_EQ(refused.status, 503);
    EXPECT_NE(refused.head.find("Retry-After: "), std::string::npos) << refused.head;
    auto chunked =
        raw_exchange(server->port(), request_bytes("POST", "/in", {{"Host", "h"}, {"Transfer-Encoding", "chunked"}},
                                                   "1f4\r\n" + std::string(500, 'z') + "\r\n0\r\n\r\n"));
    EXPECT_EQ(chunked.status, 503);
    // 600 plus 400 is exactly 1000 and is let in, so the cap is inclusive.
    EXPECT_EQ(raw_exchange(server->port(), request_bytes("POST", "/in", {{"Host", "h"}}, std::string(400, 'w'))).status,
              200);

    // Finished and answered, the held body no longer counts.
    ASSERT_TRUE(holding.send(std::string(500, 'x')));
    EXPECT_EQ(holding.read_answer().status, 200);
    holding.close();
    EXPECT_EQ(raw_exchange(server->port(), request_bytes("POST", "/in", {{"Host", "h"}}, std::string(900, 'v'))).status,
              200);
}

TEST(HttpServerTrust, UnknownCallersCannotTakeTheConnectionsKeptForKnownOnes) {
    Gatekeeper gate;
    // Cap 5 with 2 kept back, so unknown callers may hold at most 3.
    auto options = gate.options();
    options.max_connections = 5;
    options.reserved_connections = 2;
    auto server = start(std::move(options), nullptr);
    ASSERT_TRUE(server);
    // A known caller, kept alive.
    RawConnection known(server->port(), 10);
    ASSERT_TRUE(known.send(keep_alive_request("POST", "/in", {{"Host", "h"}, {"Content-Length", "1"}}, "k")));
    ASSERT_EQ(known.read_answer().body, "k");
    // Unknown callers that never finish their header: three may be open.
    std::vector<std::unique_ptr<RawConnection>> slow;
    // Each of these stops mid-header, so none is vouched for and all three count as unknown.
    for (int i = 0; i < 3; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server->port(), 10));
        ASSERT_TRUE(slow.back()->send("POST /out HTTP/1.1\r\nHo"));
    }
    // A newcomer past that closes the oldest unknown one, so a caller gets through at once.
    for (int i = 0; i < 3; ++i) {
        auto got = raw_exchange(server->port(), request_bytes("POST", "/in", {{"Host", "h"}}, "new"), 10);
        EXPECT_EQ(got.body, "new") << "newcomer " << i;
    }
    // The known caller was never pushed out.
    ASSERT_TRUE(known.send(keep_alive_request("POST", "/in", {{"Host", "h"}, {"Content-Length", "1"}}, "K")));
    EXPECT_EQ(known.read_answer().body, "K");
    // The oldest slow one made room, well before its header time-out; once the
    // newcomers were known, the others could stay.
    for (auto& s : slow) s->set_timeout_ms(1000);
    EXPECT_TRUE(slow[0]->closed_by_server());
    EXPECT_TRUE(slow[1]->silent());
    EXPECT_TRUE(slow[2]->silent());
}

TEST(HttpServerTrust, APrebuiltAnswerThatEndsTheConnectionSaysSo) {
    auto answer = std::make_shared<const std::string>("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    auto server = start({}, [answer](const HttpRequest&) {
        HttpResponse response;
        response.prebuilt = answer;
        // The body "ok" is the last 2 bytes, so everything before it is the header.
        response.prebuilt_header = answer->size() - 2;
        return response;
    });
    ASSERT_TRUE(server);
    RawConnection kept(server->port());
    ASSERT_TRUE(kept.send(keep_alive_request("GET", "/", {{"Host", "h"}})));
    auto first = kept.read_answer();
    EXPECT_EQ(first.body, "ok");
    // On a kept-alive connection the prebuilt bytes go out as they are, with no Connection header.
    EXPECT_EQ(first.head.find("Connection"), std::string::npos) << first.head;
    for (const char* method : {"GET", "HEAD"}) {
        // A closing request makes the server add Connection: close to the prebuilt header, and
        // HEAD gets that header without the body.
        auto last = raw_exchange(server->port(), request_bytes(method, "/", {{"Host", "h"}}, ""));
        EXPECT_EQ(last.status, 200) << method;
        EXPECT_NE(last.head.find("\r\nConnection: close"), std::string::npos) << method << ": " << last.head;
        EXPECT_EQ(last.body, std::string(method) == "GET" ? "ok" : "") << method;
    }
}

}  // namespace
