/*
 * Drives HttpServer end to end over loopback and checks what the client receives. Each test starts
 * a server on port 0 through the local `start` helper and reads the bound port back with `port()`.
 * It then talks to the server with httplib, with hand-built bytes from raw_http.hpp, or with bare
 * Asio sockets. The cases cover the body cap and the pre-body screen, blocking handlers on a
 * thread pool, read time-outs, the connection cap, how connections are spread over workers,
 * running out of descriptors in a forked child, HEAD framing, and discarded bodies. Most handlers
 * echo the request body, so each answer shows exactly what the server read.
 */
#include <httplib.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "net/http_server.hpp"
#include "raw_http.hpp"

using namespace kelvane;
using namespace kelvane::testing;

namespace {

// A failed start records a non-fatal failure with its reason and returns nullptr, so every caller
// follows with ASSERT_TRUE(server) to stop the test there.
std::unique_ptr<HttpServer> start(HttpServer::Options options, HttpServer::Handler handler) {
    auto server = HttpServer::start(0, std::move(options), std::move(handler));
    EXPECT_TRUE(server) << server.error().reason;
    return server ? std::move(*server) : nullptr;
}

// Answers 200 with the request body unchanged, so a test sees exactly the bytes the handler was
// given.
HttpResponse echo(const HttpRequest& request) { return HttpResponse::text(200, request.body); }

TEST(HttpServer, ARefusedBodyIsAnsweredEvenWhileTheClientIsStillSending) {
    HttpServer::Options options;
    // The cap is 1024 bytes; the 8 << 20 body below is 8,388,608 bytes, far past it, so the server
    // answers before the client has finished writing.
    options.limits.body = 1024;
    auto server = start(options, echo);
    ASSERT_TRUE(server);
    // An ordinary client writes all 8 MB before it reads, and gives up when
    // the write fails; the answer must still reach it.
    httplib::Client client("127.0.0.1", server->port());
    auto got = client.Post("/", std::string(8 << 20, 'x'), "text/plain");
    ASSERT_TRUE(got) << httplib::to_string(got.error());
    EXPECT_EQ(got->status, 413);
    EXPECT_EQ(got->body, "payload too large");
    // A body of exactly 1024 bytes is still read and echoed, so the limit is inclusive.
    auto fits = raw_exchange(server->port(), request_bytes("POST", "/", {{"Host", "h"}}, std::string(1024, 'x')));
    EXPECT_EQ(fits.body, std::string(1024, 'x'));
}

TEST(HttpServer, TheScreenAnswersBeforeTheBodyIsRead) {
    // Atomic because the handler runs on a server thread while the test thread reads the count.
    std::atomic<int> handled = 0;
    HttpServer::Options options;
    options.limits.body = 1024;
    // The screen is given the request head alone, which is why its body is always empty here.
    // Returning a response answers at once, without reading the body or calling the handler.
    // Returning nullopt lets the request go on.
    options.screen = [](const HttpRequest& head) -> std::optional<HttpResponse> {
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
    // A 1 MiB body under /no is turned away by the screen. Under /yes it passes the screen but is
    // over the 1024-byte cap, so it gets 413 without reaching the handler. Only the two-byte "hi"
    // is handled, hence the final count of 1.
    EXPECT_EQ(raw_exchange(server->port(), request_bytes("POST", "/no", {{"Host", "h"}}, big)).body, "no");
    EXPECT_EQ(raw_exchange(server->port(), request_bytes("POST", "/yes", {{"Host", "h"}}, big)).status, 413);
    EXPECT_EQ(raw_exchange(server->port(), request_bytes("POST", "/yes", {{"Host", "h"}}, "hi")).body, "hi");
    EXPECT_EQ(handled, 1);
}

TEST(HttpServer, WithBlockingHandlersAWaitingHandlerHoldsOnlyItsOwnThread) {
    namespace asio = boost::asio;
    std::promise<void> release;
    auto released = release.get_future().share();
    HttpServer::Options options;
    options.threads = 2;
    options.blocking_handlers = true;
    auto server = start(options, [&](const HttpRequest& r) {
        // Blocks one of the two handler threads until the test calls release.set_value().
        if (r.target == "/wait") released.wait();
        return echo(r);
    });
    ASSERT_TRUE(server);
    // Connections opened before any handler waits; one of them then waits in
    // its handler, and every other one must still be served.
    asio::io_context io;
    std::vector<asio::ip::tcp::socket> idle;
    // All ten sockets are connected before any handler blocks, so the test shows that existing
    // connections, and not only new accepts, keep being served.
    for (int i = 0; i < 10; ++i) {
        idle.emplace_back(io);
        idle.back().connect({asio::ip::make_address_v4("127.0.0.1"), server->port()});
        detail::set_receive_timeout(idle.back(), 3);
    }
    // Gives the server time to accept all ten before the /wait request ties up a thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Sends one closing request and reads until the server closes the socket, so the returned
    // string holds the whole answer, header and body.
    auto exchange = [](asio::ip::tcp::socket& socket, const std::string& target, const std::string& body) {
        asio::write(socket, asio::buffer(request_bytes("POST", target, {{"Host", "h"}}, body)));
        std::string data;
        detail::read_until_closed(socket, data);
        return data;
    };
    // Runs on its own thread because exchange blocks until /wait is released; the sleep that
    // follows gives that request time to reach released.wait().
    auto waiting = std::async(std::launch::async, [&] { return exchange(idle[0], "/wait", "w"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // With one of the two threads held, the other must serve all nine remaining connections. The
    // ending "\r\n\r\nq" checks that the echoed body directly follows the header.
    for (std::size_t i = 1; i < idle.size(); ++i) EXPECT_TRUE(exchange(idle[i], "/", "q").ends_with("\r\n\r\nq")) << i;
    // Must come before waiting.get(), which would otherwise wait forever on the held handler.
    release.set_value();
    EXPECT_TRUE(waiting.get().ends_with("\r\n\r\nw"));
}

using std::chrono::milliseconds;

// Sets the header, idle and body time-outs to the same value.
HttpServer::Options short_timeouts(milliseconds each) {
    HttpServer::Options options;
    options.timeouts.header = each;
    options.timeouts.idle = each;
    options.timeouts.body = each;
    return options;
}

TEST(HttpServer, ConnectionsThatStallAreClosedAfterTheirTimeOut) {
    std::atomic<int> handled = 0;
    auto server = start(short_timeouts(milliseconds(200)), [&](const HttpRequest& r) {
        ++handled;
        return echo(r);
    });
    ASSERT_TRUE(server);
    struct Case {
        const char* what;
        std::string sent;
        // The test reads exactly this many 200 answers before it expects the server to close the
        // connection.
        int answered;  // whole requests answered before the stall
    };
    const Case cases[] = {
        {"nothing sent", "", 0},
        {"half a header", "GET / HTTP/1.1\r\nHost: h\r\nX-Slow: ", 0},
        {"idle keep-alive", keep_alive_request("GET", "/", {{"Host", "h"}}), 1},
        {"idle after a pipelined pair",
         keep_alive_request("GET", "/", {{"Host", "h"}}) + keep_alive_request("GET", "/", {{"Host", "h"}}), 2},
        {"half a second header", keep_alive_request("GET", "/", {{"Host", "h"}}) + "GET / HT", 1},
        {"a body that stops", keep_alive_request("POST", "/", {{"Host", "h"}, {"Content-Length", "100"}}, "ten bytes."),
         0},
        {"a chunked body that stops",
         keep_alive_request("POST", "/", {{"Host", "h"}, {"Transfer-Encoding", "chunked"}}, "5\r\nhello\r\n"), 0},
    };
    // Each case opens a fresh connection with a 5 s client time-out, far above the 200 ms server
    // time-outs. A close within that window comes from the server's time-out and not from the
    // client.
    for (auto& c : cases) {
        // Reset per case so that `handled` counts only the requests of this case that reached the
        // handler. A stalled body, such as 10 of 100 announced bytes or a chunked body with no
        // closing zero chunk, must never reach the handler.
        handled = 0;
        RawConnection connection(server->port(), 5);
        ASSERT_TRUE(connection.connected()) << c.what;
        if (!c.sent.empty()) ASSERT_TRUE(connection.send(c.sent)) << c.what;
        for (int i = 0; i < c.answered; ++i) EXPECT_EQ(connection.read_answer().status, 200) << c.what;
        EXPECT_TRUE(connection.closed_by_server()) << c.what << ": still open after 5 s, got " << connection.extra;
        EXPECT_EQ(handled, c.answered) << c.what;
    }
}

TEST(HttpServer, ABodyThatKeepsComingAndAHandlerThatTakesLongAreNotCut) {
    auto options = short_timeouts(milliseconds(500));
    options.threads = 2;
    options.blocking_handlers = true;
    auto server = start(options, [](const HttpRequest& r) {
        // The time-outs govern reading only; an answer being made is waited for.
        if (r.target == "/slow") std::this_thread::sleep_for(milliseconds(1500));
        return echo(r);
    });
    ASSERT_TRUE(server);
    RawConnection connection(server->port(), 10);
    // Only the head is sent here; the 20 announced body bytes follow one at a time.
    ASSERT_TRUE(connection.send(keep_alive_request("POST", "/", {{"Host", "h"}, {"Content-Length", "20"}})));
    // Twenty bytes over about a second: longer than the body time-out in all,
    // but never a pause that long.
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(milliseconds(50));
        ASSERT_TRUE(connection.send("x"));
    }
    EXPECT_EQ(connection.read_answer().body, std::string(20, 'x'));
    // The /slow handler sleeps 1500 ms, three times the time-out, on the same kept-alive
    // connection; the answer must still arrive.
    ASSERT_TRUE(connection.send(keep_alive_request("POST", "/slow", {{"Host", "h"}, {"Content-Length", "2"}}, "ok")));
    EXPECT_EQ(connection.read_answer().body, "ok");
}

TEST(HttpServer, AtTheConnectionCapANewConnectionWaitsUntilOneCloses) {
    struct Case {
        const char* what;
        unsigned threads;
        bool blocking;
    };
    // Both per-thread loop layouts and the shared loop used for blocking handlers are run with the
    // same cap of 2.
    const Case cases[] = {{"one loop per thread, one thread", 1, false},
                          {"one loop per thread, three threads", 3, false},
                          {"shared loop", 2, true}};
    for (auto& c : cases) {
        HttpServer::Options options;
        options.threads = c.threads;
        options.blocking_handlers = c.blocking;
        options.max_connections = 2;
        auto server = start(options, echo);
        ASSERT_TRUE(server) << c.what;
        std::vector<std::unique_ptr<RawConnection>> held;
        // Each held connection is answered once, which proves both were accepted and now fill the
        // cap.
        for (int i = 0; i < 2; ++i) {
            held.push_back(std::make_unique<RawConnection>(server->port(), 5));
            ASSERT_TRUE(
                held.back()->send(keep_alive_request("POST", "/", {{"Host", "h"}, {"Content-Length", "1"}}, "a")));
            ASSERT_EQ(held.back()->read_answer().body, "a") << c.what;
        }
        RawConnection waiting(server->port(), 5);
        ASSERT_TRUE(waiting.send(keep_alive_request("POST", "/", {{"Host", "h"}, {"Content-Length", "1"}}, "w")));
        // A 300 ms read that gets nothing shows the third request is not served while the cap is
        // full. The time-out is then raised so the answer that follows the close has time to come.
        waiting.set_timeout_ms(300);
        EXPECT_TRUE(waiting.silent()) << c.what << ": a third connection was served while two were open";
        waiting.set_timeout_ms(5000);
        held[0]->close();
        EXPECT_EQ(waiting.read_answer().body, "w") << c.what << ": not served once a connection closed";
        // The one left open is still served.
        ASSERT_TRUE(held[1]->send(keep_alive_request("POST", "/", {{"Host", "h"}, {"Content-Length", "1"}}, "b")));
        EXPECT_EQ(held[1]->read_answer().body, "b") << c.what;
    }
}

TEST(HttpServer, ConnectionsAreSharedEvenlyByTheWorkers) {
    // Each answer names the thread that made it; a connection stays on one.
    std::mutex lock;
    std::map<std::thread::id, std::string> names;
    HttpServer::Options options;
    options.threads = 4;
    auto server = start(options, [&](const HttpRequest&) {
        std::lock_guard guard(lock);
        // try_emplace inserts only for a thread id not seen before, naming it by the map size at
        // that moment. The first thread is therefore "0", the second "1", and so on, and later
        // calls reuse the stored name. The lock is needed because four workers share the map.
        auto [at, added] = names.try_emplace(std::this_thread::get_id(), std::to_string(names.size()));
        return HttpResponse::text(200, at->second);
    });
    ASSERT_TRUE(server);
    std::vector<std::unique_ptr<RawConnection>> open;
    std::map<std::string, int> per_thread;
    for (int i = 0; i < 12; ++i) {
        open.push_back(std::make_unique<RawConnection>(server->port(), 5));
        std::string first;
        // Three requests per connection; every answer must name the same thread as the first,
        // because a connection stays on one worker.
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(open.back()->send(keep_alive_request("GET", "/", {{"Host", "h"}}, "")));
            auto answer = open.back()->read_answer();
            if (round == 0) first = answer.body;
            EXPECT_EQ(answer.body, first) << "connection " << i << " moved to another thread";
        }
        ++per_thread[first];
    }
    // Twelve connections over four workers: all four must appear, each with exactly 3 connections.
    ASSERT_EQ(per_thread.size(), 4u);
    for (auto& [thread, count] : per_thread) EXPECT_EQ(count, 3) << "thread " << thread;
}

// The server runs in a child process whose descriptor limit is lowered, so the
// test's own sockets are not counted against it.
TEST(HttpServer, WhenDescriptorsRunOutAcceptingWaitsAndIdleConnectionsGiveThemBack) {
#ifdef __SANITIZE_ADDRESS__
    // Under the sanitizers the forked child, held to 64 descriptors, stops in a
    // UBSan vptr report inside Boost's error categories; the plain build runs it.
    GTEST_SKIP() << "not under the sanitizers";
#endif
    // to_parent carries the port and then the failure count from child to parent; to_child carries
    // the single byte that tells the child to report.
    int to_parent[2], to_child[2];
    ASSERT_EQ(::pipe(to_parent), 0);
    ASSERT_EQ(::pipe(to_child), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(to_parent[0]);
        ::close(to_child[1]);
        // 64 descriptors, far below the 100 idle connections the parent opens.
        rlimit limit{64, 64};
        // Each exit code from 2 to 6 marks the step that failed, since the child cannot report
        // through gtest.
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(2);
        std::atomic<unsigned> failures = 0;
        auto options = short_timeouts(milliseconds(1000));
        // Counts failed accepts; it is read only after the go byte, so the count covers the whole
        // time the parent's connections were open.
        options.accept_failed = [&](const std::error_code&) { ++failures; };
        auto server = HttpServer::start(0, std::move(options), echo);
        if (!server) ::_exit(3);
        std::uint16_t port = (*server)->port();
        if (::write(to_parent[1], &port, sizeof port) != sizeof port) ::_exit(4);
        char go;
        // Blocks until the parent has its answer, keeping the server alive and counting until
        // then.
        if (::read(to_child[0], &go, 1) != 1) ::_exit(5);
        unsigned count = failures;
        if (::write(to_parent[1], &count, sizeof count) != sizeof count) ::_exit(6);
        ::_exit(0);
    }
    ::close(to_parent[1]);
    ::close(to_child[0]);
    // Kills and reaps the child and closes the parent's pipe ends; it is called on both the
    // failing and the normal path.
    auto finish = [&] {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(to_parent[0]);
        ::close(to_child[1]);
    };
    std::uint16_t port = 0;
    if (::read(to_parent[0], &port, sizeof port) != sizeof port) {
        finish();
        FAIL() << "the server in the child did not start";
    }
    // More idle connections than the child has descriptors.
    std::vector<std::unique_ptr<RawConnection>> idle;
    // The 1000 ms header and idle time-outs in the child close these idle connections, and that
    // frees descriptors so the request sent after them can be accepted.
    for (int i = 0; i < 100; ++i) idle.push_back(std::make_unique<RawConnection>(port, 30));
    RawConnection real(port, 20);
    ASSERT_TRUE(real.send(request_bytes("POST", "/", {{"Host", "h"}}, "real")));
    auto answer = real.read_answer();
    char go = 1;
    unsigned failures = 0;
    // The count is trusted only if the go byte was written and a full unsigned was read back.
    bool reported =
        ::write(to_child[1], &go, 1) == 1 && ::read(to_parent[0], &failures, sizeof failures) == sizeof failures;
    finish();
    EXPECT_EQ(answer.body, "real") << "the request behind the idle connections was never answered";
    ASSERT_TRUE(reported);
    EXPECT_GT(failures, 0u) << "descriptors never ran out, so the test proves nothing";
    // Each failure is followed by a pause, so over the few seconds the idle
    // connections hold the descriptors there are tens, not the many thousands
    // of a loop that retries at once.
    EXPECT_LT(failures, 300u);
}

TEST(HttpServer, HeadIsAnsweredWithTheHeaderOnlyOnAKeptAliveConnection) {
    // The header announces 8 bytes, the length of "prebuilt" that follows it in `made`;
    // prebuilt_header marks where the header ends in that buffer.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n";
    auto made = std::make_shared<const std::string>(head + "prebuilt");
    const std::map<std::string, std::string> bodies = {
        {"/", "the page body"}, {"/missing", "not found"}, {"/prebuilt", "prebuilt"}};
    auto server = start({}, [&](const HttpRequest& r) {
        if (r.target == "/missing") return HttpResponse::text(404, "not found");
        if (r.target == "/prebuilt") {
            HttpResponse answer;
            answer.prebuilt = made;
            answer.prebuilt_header = head.size();
            return answer;
        }
        return HttpResponse::text(200, "the page body");
    });
    ASSERT_TRUE(server);
    RawConnection connection(server->port(), 5);
    // HEAD and then GET on one kept-alive connection for a plain, an error and a prebuilt answer;
    // read_answer(true) reads the header only.
    for (const char* target : {"/", "/missing", "/prebuilt"}) {
        ASSERT_TRUE(connection.send(keep_alive_request("HEAD", target, {{"Host", "h"}})));
        auto head = connection.read_answer(true);
        ASSERT_NE(head.status, 0) << target;
        ASSERT_TRUE(connection.send(keep_alive_request("GET", target, {{"Host", "h"}})));
        auto get = connection.read_answer();
        // If the server had sent a body after the HEAD header, the GET read would parse those
        // bytes as its answer and the status would differ.
        EXPECT_EQ(get.status, head.status) << target << ": the HEAD answer's body was read as the next answer";
        EXPECT_EQ(get.body, bodies.at(target)) << target;
        // The HEAD header must announce the same Content-Length as the body the GET actually
        // returns.
        EXPECT_NE(head.head.find("\r\nContent-Length: " + std::to_string(get.body.size())), std::string::npos)
            << head.head;
    }
}

TEST(HttpServer, ADiscardedBodyIsReadWhateverItsSizeAndTheAnswerFollows) {
    HttpServer::Options options;
    options.discard_body = true;
    // Starts at 1 so that a 0 afterwards proves the handler ran and was given an empty body.
    std::atomic<std::size_t> seen = 1;
    auto server = start(options, [&](const HttpRequest& r) {
        seen = r.body.size();
        return HttpResponse::text(200, "answer " + r.target);
    });
    ASSERT_TRUE(server);
    RawConnection connection(server->port(), 10);
    // 5 << 20 is 5 MiB. There is no body limit here: with discard_body the server reads and drops
    // it.
    std::string big(5 << 20, 'x');
    ASSERT_TRUE(connection.send(
        keep_alive_request("POST", "/one", {{"Host", "h"}, {"Content-Length", std::to_string(big.size())}}, big)));
    EXPECT_EQ(connection.read_answer().body, "answer /one");
    EXPECT_EQ(seen, 0u);
    // The chunked body must be drained too; the GET after it shows that the connection is still in
    // step.
    ASSERT_TRUE(connection.send(keep_alive_request("POST", "/two", {{"Host", "h"}, {"Transfer-Encoding", "chunked"}},
                                                   "3\r\nabc\r\n0\r\n\r\n")));
    EXPECT_EQ(connection.read_answer().body, "answer /two");
    ASSERT_TRUE(connection.send(keep_alive_request("GET", "/three", {{"Host", "h"}})));
    EXPECT_EQ(connection.read_answer().body, "answer /three");
}

}  // namespace
