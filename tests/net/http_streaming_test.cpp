// Answers given later or piece by piece, as a proxy gives them.
#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "net/http_server.hpp"
#include "raw_http.hpp"

using namespace kelvane;
using namespace kelvane::testing;

namespace {

using Pieces = std::vector<std::string>;

// The plain handler is nullptr because the async handler answers; two threads by default.
std::unique_ptr<HttpServer> start_async(HttpServer::AsyncHandler handler, unsigned threads = 2) {
    HttpServer::Options options;
    options.threads = threads;
    options.async_handler = std::move(handler);
    auto server = HttpServer::start(0, std::move(options), nullptr);
    EXPECT_TRUE(server) << server.error().reason;
    return server ? std::move(*server) : nullptr;
}

// Writes the pieces one after another, each once the one before is written.
void write_all(std::shared_ptr<HttpResponder> out, Pieces pieces, std::size_t next = 0) {
    // Ends the answer once every piece is written; a failed write stops the chain without calling
    // end().
    if (next == pieces.size()) return out->end();
    // The piece is copied before `pieces` is moved into the callback, since the move would leave
    // pieces[next] empty.
    std::string piece = pieces[next];
    out->write(piece, [out, pieces = std::move(pieces), next](bool ok) {
        if (ok) write_all(out, pieces, next + 1);
    });
}

TEST(HttpStreaming, AnAnswerMayComeLaterFromAnotherThread) {
    std::mutex lock;
    std::vector<std::thread> helpers;
    std::shared_ptr<HttpResponder> first;
    auto server = start_async([&](const HttpRequest& request, std::shared_ptr<HttpResponder> out) {
        std::lock_guard guard(lock);
        if (!first) first = out;
        // Answers from a new thread after the handler has returned. `helpers` is shared with the
        // test thread and is guarded by `lock`.
        helpers.emplace_back([out, target = request.target] { out->send(HttpResponse::text(200, "for " + target)); });
    });
    ASSERT_TRUE(server);
    RawConnection connection(server->port());
    for (const char* target : {"/a", "/b"}) {
        ASSERT_TRUE(connection.send(keep_alive_request("GET", target, {{"Host", "h"}})));
        EXPECT_EQ(connection.read_answer().body, std::string("for ") + target);
    }
    // The first request's responder, kept past its answer, cannot write into a later one.
    std::promise<bool> stale;
    // The stale responder's write reports false, and its send below must leave the next exchange
    // on the connection unharmed.
    first->write("late", [&](bool ok) { stale.set_value(ok); });
    EXPECT_FALSE(stale.get_future().get());
    first->send(HttpResponse::text(200, "again"));
    ASSERT_TRUE(connection.send(keep_alive_request("GET", "/c", {{"Host", "h"}})));
    EXPECT_EQ(connection.read_answer().body, "for /c");
    // Taking the lock keeps the handler from adding a thread while they are joined.
    std::lock_guard guard(lock);
    for (auto& t : helpers) t.join();
    first.reset();  // no responder may outlive its server
}

TEST(HttpStreaming, StreamedAnswersAreChunkedUnlessTheirLengthIsGiven) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string method;
        const char* framing;  // the bytes after the header
    };
    const Case cases[] = {
        {"no length", {{"Content-Type", "application/json"}}, "GET", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"},
        {"length given", {{"Content-Length", "11"}}, "GET", "hello world"},
        {"hop-by-hop headers dropped",
         {{"Transfer-Encoding", "gzip"}, {"Connection", "keep-alive"}, {"Keep-Alive", "timeout=5"}},
         "GET",
         "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"},
        {"HEAD gets the header only", {{"Content-Length", "11"}}, "HEAD", ""},
    };
    // The target names the case whose headers are answered.
    auto server = start_async([&cases](const HttpRequest& request, std::shared_ptr<HttpResponder> out) {
        // The target "/i" picks case i, so a single handler serves every header set.
        out->begin(200, cases[std::stoul(request.target.substr(1))].headers);
        // The empty middle piece must produce no chunk; a zero-size chunk would end the chunked
        // body early.
        write_all(out, {"hello", "", " world"});
    });
    ASSERT_TRUE(server);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto& c = cases[i];
        std::string bytes = request_bytes(c.method, "/" + std::to_string(i), {{"Host", "h"}}, "");
        RawConnection connection(server->port());
        ASSERT_TRUE(connection.send(bytes));
        // The request asks the server to close, so reading until the close collects the whole
        // answer in `extra`.
        connection.closed_by_server();
        std::string all = connection.extra;
        auto end = all.find("\r\n\r\n");
        ASSERT_NE(end, std::string::npos) << c.what;
        std::string head = all.substr(0, end);
        EXPECT_EQ(all.substr(end + 4), c.framing) << c.what;
        // The handler's Transfer-Encoding and Keep-Alive are dropped; the server frames the body
        // itself.
        EXPECT_EQ(head.find("gzip"), std::string::npos) << c.what;
        EXPECT_EQ(head.find("Keep-Alive"), std::string::npos) << c.what;
        EXPECT_NE(head.find("Connection: close"), std::string::npos) << c.what;
    }
    // A real client reads the chunked answer, and HEAD leaves a kept-alive connection usable.
    httplib::Client client("127.0.0.1", server->port());
    // httplib undoes the chunking and must see "hello world".
    auto got = client.Get("/0");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->body, "hello world");
    RawConnection connection(server->port());
    // A HEAD with a given length sends no body, so the GET that follows on the same connection
    // parses correctly.
    ASSERT_TRUE(connection.send(keep_alive_request("HEAD", "/3", {{"Host", "h"}})));
    EXPECT_EQ(connection.read_answer(true).status, 200);
    ASSERT_TRUE(connection.send(keep_alive_request("GET", "/1", {{"Host", "h"}})));
    EXPECT_EQ(connection.read_answer().body, "hello world");
}

TEST(HttpStreaming, AWriterLearnsThatItsClientWentAway) {
    std::promise<void> stopped;
    auto server = start_async([&](const HttpRequest&, std::shared_ptr<HttpResponder> out) {
        out->begin(200, {});
        // An endless feed, as a continuous change feed is.
        auto feed = std::make_shared<std::function<void(bool)>>();
        *feed = [out, feed, &stopped](bool ok) {
            if (!ok) {
                stopped.set_value();
                *feed = nullptr;  // breaks the cycle
                return;
            }
            out->write(std::string(64 * 1024, 'x'), *feed);
        };
        (*feed)(true);
    });
    ASSERT_TRUE(server);
    {
        // Closed when the block ends; the feed must then see a failed write and set `stopped`.
        RawConnection connection(server->port());
        ASSERT_TRUE(connection.send(keep_alive_request("GET", "/feed", {{"Host", "h"}})));
        ASSERT_EQ(connection.read_answer(true).status, 200);
    }
    EXPECT_EQ(stopped.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST(HttpStreaming, AnAnswerThatBreaksOffOrNeverComesEndsTheConnection) {
    auto server = start_async([](const HttpRequest& request, std::shared_ptr<HttpResponder> out) {
        // /broken announces 10 bytes, sends 3 and ends with false; /dropped releases its responder
        // without writing anything.
        if (request.target == "/dropped") return;  // the responder is let go unanswered
        out->begin(200, {{"Content-Length", "10"}});
        out->write("abc", [](bool) {});
        out->end(false);
    });
    ASSERT_TRUE(server);
    for (const char* target : {"/broken", "/dropped"}) {
        RawConnection connection(server->port());
        ASSERT_TRUE(connection.send(keep_alive_request("GET", target, {{"Host", "h"}})));
        connection.closed_by_server();
        std::string expected = std::string(target) == "/broken" ? "abc" : "";
        std::string got = connection.extra;
        // Strips the header if there is one; /dropped gets no answer at all.
        if (auto end = got.find("\r\n\r\n"); end != std::string::npos) got.erase(0, end + 4);
        EXPECT_EQ(got, expected) << target;
        // Passes only if the send fails or no answer comes back, meaning the server closed the
        // connection.
        EXPECT_FALSE(connection.send("GET / HTTP/1.1\r\nHost: h\r\n\r\n") && connection.read_answer().status != 0)
            << target << ": the connection stayed usable";
    }
}

TEST(HttpStreaming, DrainingCountsOnlyConnectionsInARequestAndEndsEachAfterItsAnswer) {
    std::mutex lock;
    std::shared_ptr<HttpResponder> held;
    auto server = start_async([&](const HttpRequest& request, std::shared_ptr<HttpResponder> out) {
        if (request.target == "/slow") {
            std::lock_guard guard(lock);
            held = std::move(out);
            return;
        }
        out->send(HttpResponse::text(200, "quick"));
    });
    ASSERT_TRUE(server);
    // Answered and kept alive, it is idle and must not count as busy.
    RawConnection idle(server->port());
    ASSERT_TRUE(idle.send(keep_alive_request("GET", "/quick", {{"Host", "h"}})));
    EXPECT_EQ(idle.read_answer().body, "quick");
    RawConnection busy(server->port());
    ASSERT_TRUE(busy.send(keep_alive_request("GET", "/slow", {{"Host", "h"}})));
    // Counts move on the loops' threads: wait for them to come to `n`.
    auto settles_at = [&](std::size_t n) {
        for (int i = 0; i < 200 && server->busy_connections() != n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return server->busy_connections() == n;
    };
    auto slow_arrived = [&] {
        std::lock_guard guard(lock);
        return held != nullptr;
    };
    for (int i = 0; i < 200 && !slow_arrived(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(slow_arrived());
    EXPECT_TRUE(settles_at(1));

    // The listener closes on its own thread, so connects are retried until one is refused.
    server->stop_accepting();
    // The listener is closed on its own thread, soon after.
    bool refused = false;
    for (int i = 0; i < 200 && !refused; ++i) {
        refused = !RawConnection(server->port()).connected();
        if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(refused);
    // The held request is still counted after accepting stops.
    EXPECT_TRUE(settles_at(1));
    std::shared_ptr<HttpResponder> out;
    {
        std::lock_guard guard(lock);
        out = std::move(held);
    }
    ASSERT_TRUE(out);
    out->send(HttpResponse::text(200, "slow"));
    auto answer = busy.read_answer();
    EXPECT_EQ(answer.body, "slow");
    // While draining, the answer ends its connection: Connection: close, then the close itself.
    EXPECT_NE(answer.head.find("Connection: close"), std::string::npos) << answer.head;
    EXPECT_TRUE(busy.closed_by_server());
    // Releasing the responder lets the count fall to 0.
    out.reset();
    EXPECT_TRUE(settles_at(0));
    // The idle connection held the drain up in no way, and goes with the server.
    server.reset();
    EXPECT_TRUE(idle.closed_by_server());
}

}  // namespace
