/*
 * Tests HttpServer on a loopback port the system picks (port 0). The tests cover refusing an
 * oversized body with 413 while the client is still writing it, and a screen hook that can answer
 * from the request head before any body is read. They also check that with blocking handlers, one
 * waiting handler does not stall other connections. start turns a failed start into a test failure
 * and a null pointer. echo answers with the request body, so a test can tell which body the
 * handler saw. Requests go through httplib or, where exact bytes matter, through raw_exchange.
 */
#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "lib/http_server.hpp"
#include "raw_http.hpp"

using namespace kelvane;
using namespace kelvane::testing;

namespace {

std::unique_ptr<HttpServer> start(HttpServer::Options options, HttpServer::Handler handler) {
    auto server = HttpServer::start(0, std::move(options), std::move(handler));
    EXPECT_TRUE(server) << server.error().reason;
    // Callers must ASSERT_TRUE on the result, since a failed start yields nullptr.
    return server ? std::move(*server) : nullptr;
}

HttpResponse echo(const HttpRequest& request) { return HttpResponse::text(200, request.body); }

TEST(HttpServer, ARefusedBodyIsAnsweredEvenWhileTheClientIsStillSending) {
    HttpServer::Options options;
    options.limits.body = 1024;
    auto server = start(options, echo);
    ASSERT_TRUE(server);
    // An ordinary client writes all 8 MB before it reads, and gives up when
    // the write fails; the answer must still reach it.
    httplib::Client client("127.0.0.1", server->port());
    // 8 << 20 is 8388608 bytes, far above the 1024-byte limit.
    auto got = client.Post("/", std::string(8 << 20, 'x'), "text/plain");
    ASSERT_TRUE(got) << httplib::to_string(got.error());
    EXPECT_EQ(got->status, 413);
    EXPECT_EQ(got->body, "payload too large");
    // A body of exactly 1024 bytes is accepted and echoed, so the limit itself is allowed.
    auto fits = raw_exchange(server->port(), request_bytes("POST", "/", {{"Host", "h"}}, std::string(1024, 'x')));
    EXPECT_EQ(fits.body, std::string(1024, 'x'));
}

TEST(HttpServer, TheScreenAnswersBeforeTheBodyIsRead) {
    std::atomic<int> handled = 0;
    HttpServer::Options options;
    options.limits.body = 1024;
    options.screen = [](const HttpRequest& head) -> std::optional<HttpResponse> {
        // The screen sees only the head, with the body still empty.
        EXPECT_TRUE(head.body.empty());
        if (head.target == "/no") return HttpResponse::text(403, "no");
        return std::nullopt;
    };
    auto server = start(options, [&](const HttpRequest& r) {
        ++handled;
        return echo(r);
    });
    ASSERT_TRUE(server);
    auto big = std::string(1 << 20, 'x');
    // Even with a 1 MB body, the screen's 403 answer reaches the client.
    EXPECT_EQ(raw_exchange(server->port(), request_bytes("POST", "/no", {{"Host", "h"}}, big)).body, "no");
    // A request the screen lets through still meets the body limit.
    EXPECT_EQ(raw_exchange(server->port(), request_bytes("POST", "/yes", {{"Host", "h"}}, big)).status, 413);
    EXPECT_EQ(raw_exchange(server->port(), request_bytes("POST", "/yes", {{"Host", "h"}}, "hi")).body, "hi");
    // Only the small "/yes" request reached the handler: neither the screened request nor the
    // oversized one did.
    EXPECT_EQ(handled, 1);
}

TEST(HttpServer, WithBlockingHandlersAWaitingHandlerHoldsOnlyItsOwnThread) {
    namespace asio = boost::asio;
    std::promise<void> release;
    auto released = release.get_future().share();
    HttpServer::Options options;
    // Two threads face ten connections, so if a blocked handler held a thread the server relied
    // on, most requests would go unanswered.
    options.threads = 2;
    options.blocking_handlers = true;
    auto server = start(options, [&](const HttpRequest& r) {
        if (r.target == "/wait") released.wait();
        return echo(r);
    });
    ASSERT_TRUE(server);
    // Connections opened before any handler waits; one of them then waits in
    // its handler, and every other one must still be served.
    asio::io_context io;
    std::vector<asio::ip::tcp::socket> idle;
    for (int i = 0; i < 10; ++i) {
        idle.emplace_back(io);
        idle.back().connect({asio::ip::make_address_v4("127.0.0.1"), server->port()});
        // The 3-second receive timeout makes a stalled server fail the test instead of hanging it.
        detail::set_receive_timeout(idle.back(), 3);
    }
    // This gives the server time to accept all ten connections before any handler blocks.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto exchange = [](asio::ip::tcp::socket& socket, const std::string& target, const std::string& body) {
        asio::write(socket, asio::buffer(request_bytes("POST", target, {{"Host", "h"}}, body)));
        std::string data;
        detail::read_until_closed(socket, data);
        return data;
    };
    // The first connection blocks in its handler until release is set.
    auto waiting = std::async(std::launch::async, [&] { return exchange(idle[0], "/wait", "w"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The other nine connections are each answered with their own body while "/wait" is still
    // blocked.
    for (std::size_t i = 1; i < idle.size(); ++i) EXPECT_TRUE(exchange(idle[i], "/", "q").ends_with("\r\n\r\nq")) << i;
    release.set_value();
    EXPECT_TRUE(waiting.get().ends_with("\r\n\r\nw"));
}

}  // namespace
