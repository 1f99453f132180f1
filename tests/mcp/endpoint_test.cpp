/*
 * Drives a loopback HTTP endpoint that screens POSTs to /mcp, forwards each JSON-RPC request to
 * the page's main window as an "mcp-request" event, and turns the page's mcp_reply command into
 * the HTTP answer. The fixture registers the mcp_* commands on a CommandSurface, starts Mcp on a
 * PageShell and switches it on. shell.serve then answers forwarded events: by default with a
 * result holding the request's method, or through a given callback. Requests go out as raw bytes
 * so headers, framing and body sizes can be exact. Separate tests cover the one-shot ReplyChannel,
 * port choice at start, and the Host's set-up step.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <future>

#include "lib/host.hpp"
#include "mcp/mcp.hpp"
#include "mcp/reply_channel.hpp"
#include "page_shell.hpp"
#include "raw_http.hpp"

using namespace kelvane;
using namespace kelvane::testing;

namespace {

// With the shell's default reply, the answer's result holds the request's method. The answer's own
// keys come out sorted: id, jsonrpc, result.
constexpr std::string_view kList = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
constexpr std::string_view kListAnswer = R"({"id":1,"jsonrpc":"2.0","result":{"method":"tools/list"}})";

// A request of exactly `size` bytes, padded inside a string.
std::string request_of_size(std::size_t size) {
    // The total size must be at least head plus tail, or the subtraction below wraps around.
    std::string head = R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"pad":")";
    std::string tail = "\"}}";
    return head + std::string(size - head.size() - tail.size(), 'a') + tail;
}

// The outer object adds one level, so nested(127) is 128 levels deep and nested(128) is 129.
std::string nested(int arrays) {
    return R"({"id":1,"method":"deep","params":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
}

struct McpEndpoint : ::testing::Test {
    PageShell shell;
    CommandSurface commands;
    std::shared_ptr<Mcp> mcp;

    // The commands are registered before start, and the first call to them comes only after mcp is
    // assigned. Enabling answers with the text "true".
    void SetUp() override {
        register_mcp_commands(commands, mcp);
        auto started = Mcp::start(shell);
        ASSERT_TRUE(started) << started.error();
        mcp = *started;
        ASSERT_EQ(call(commands, "mcp_set_enabled", {{"enabled", true}}), "true");
    }
    void TearDown() override {
        // The shell is stopped before the endpoint is released.
        shell.stop();
        mcp.reset();
    }

    RawAnswer send(std::string_view method, std::string_view target, const Headers& headers, std::string_view body) {
        return raw_exchange(mcp->port(), request_bytes(method, target, headers, body));
    }
    // Defaults to a loopback Host so that bodies alone decide the outcome.
    RawAnswer post(std::string_view body, const Headers& headers = {{"Host", "127.0.0.1"}}) {
        return send("POST", "/mcp", headers, body);
    }
    // Counts the events the shell has received so far, without waiting for more.
    std::size_t forwarded() { return shell.wait_events(0).size(); }
};

// An empty optional sends no header at all, while an empty string sends the header with an empty
// value; the cases treat the two differently.
struct Screening {
    const char* what;
    std::string method;
    std::string target;
    std::optional<std::string> host;
    std::optional<std::string> origin;
    std::string body;
    int status;
    std::string text;
};

std::vector<Screening> screening_cases() {
    const std::string ok(kList), answer(kListAnswer);
    // Exactly 4 MiB, 4194304 bytes, passes, and one byte more is refused.
    const std::string big = request_of_size(4194304), too_big = request_of_size(4194305);
    return {
        {"loopback POST", "POST", "/mcp", "127.0.0.1", {}, ok, 200, answer},
        {"query ignored", "POST", "/mcp?x=1", "127.0.0.1", {}, ok, 200, answer},
        {"trailing slash", "POST", "/mcp/", "127.0.0.1", {}, ok, 404, "not found"},
        {"upper-case path", "POST", "/MCP", "127.0.0.1", {}, ok, 404, "not found"},
        {"other path", "POST", "/", "127.0.0.1", {}, ok, 404, "not found"},
        {"path checked first", "GET", "/other", "evil.example", "https://evil.example", ok, 404, "not found"},
        {"localhost with port", "POST", "/mcp", "localhost:7878", {}, ok, 200, answer},
        {"localhost with empty port", "POST", "/mcp", "localhost:", {}, ok, 200, answer},
        {"[::1] with port", "POST", "/mcp", "[::1]:7878", {}, ok, 200, answer},
        {"upper-case LOCALHOST", "POST", "/mcp", "LOCALHOST", {}, ok, 403, "loopback only"},
        {"[::1] without port", "POST", "/mcp", "[::1]", {}, ok, 403, "loopback only"},
        {"missing Host", "POST", "/mcp", {}, {}, ok, 403, "loopback only"},
        {"empty Host", "POST", "/mcp", "", {}, ok, 403, "loopback only"},
        {"foreign Host", "POST", "/mcp", "evil.example", {}, ok, 403, "loopback only"},
        {"rebound name", "POST", "/mcp", "localhost.evil.example:7878", {}, ok, 403, "loopback only"},
        {"bare IPv6", "POST", "/mcp", "::1", {}, ok, 403, "loopback only"},
        {"empty Origin", "POST", "/mcp", "127.0.0.1", "", ok, 403, "no browser requests"},
        {"loopback Origin", "POST", "/mcp", "127.0.0.1", "http://localhost", ok, 403, "no browser requests"},
        {"Origin before Host", "POST", "/mcp", "evil.example", "null", ok, 403, "no browser requests"},
        {"Origin before method", "GET", "/mcp", "127.0.0.1", "null", "", 403, "no browser requests"},
        {"Host before method", "GET", "/mcp", "evil.example", {}, "", 403, "loopback only"},
        {"GET", "GET", "/mcp", "127.0.0.1", {}, "", 405, "POST only"},
        {"lower-case post", "post", "/mcp", "127.0.0.1", {}, ok, 405, "POST only"},
        {"PUT", "PUT", "/mcp", "127.0.0.1", {}, ok, 405, "POST only"},
        {"4 MiB body", "POST", "/mcp", "127.0.0.1", {}, big, 200, answer},
        {"4 MiB and a byte", "POST", "/mcp", "127.0.0.1", {}, too_big, 413, "request body too large"},
        {"size after Origin", "POST", "/mcp", "127.0.0.1", "null", too_big, 403, "no browser requests"},
        {"size after path", "POST", "/nope", "127.0.0.1", {}, too_big, 404, "not found"},
        {"size after method", "PUT", "/mcp", "127.0.0.1", {}, too_big, 405, "POST only"},
        {"not JSON", "POST", "/mcp", "127.0.0.1", {}, "{\"id\":1,", 400, "invalid JSON"},
        {"empty body", "POST", "/mcp", "127.0.0.1", {}, "", 400, "invalid JSON"},
        {"invalid UTF-8", "POST", "/mcp", "127.0.0.1", {}, "{\"id\":1,\"method\":\"\xff\"}", 400, "invalid JSON"},
        {"trailing text", "POST", "/mcp", "127.0.0.1", {}, ok + "x", 400, "invalid JSON"},
        {"128 levels",
         "POST",
         "/mcp",
         "127.0.0.1",
         {},
         nested(127),
         200,
         R"({"id":1,"jsonrpc":"2.0","result":{"method":"deep"}})"},
        {"129 levels", "POST", "/mcp", "127.0.0.1", {}, nested(128), 400, "invalid JSON"},
        {"batch", "POST", "/mcp", "127.0.0.1", {}, "[" + ok + "]", 400, "not a JSON-RPC message"},
        {"number", "POST", "/mcp", "127.0.0.1", {}, "42", 400, "not a JSON-RPC message"},
        {"string", "POST", "/mcp", "127.0.0.1", {}, "\"tools/list\"", 400, "not a JSON-RPC message"},
        {"notification",
         "POST",
         "/mcp",
         "127.0.0.1",
         {},
         R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
         202,
         ""},
        {"null id", "POST", "/mcp", "127.0.0.1", {}, R"({"jsonrpc":"2.0","id":null,"method":"x"})", 202, ""},
    };
}

// Host goes before Origin, and absent optionals add nothing.
Headers headers_of(const Screening& c) {
    Headers headers;
    if (c.host) headers.emplace_back("Host", *c.host);
    if (c.origin) headers.emplace_back("Origin", *c.origin);
    return headers;
}

// Only cases that answer 200 may add a forwarded event; 202 notifications and every refusal add
// none. Answers carry a JSON Content-Type, and the 405 names the one allowed method.
TEST_F(McpEndpoint, ScreensRequestsInOrderAndForwardsOnlyWhatPasses) {
    shell.serve(commands);
    for (auto& c : screening_cases()) {
        std::size_t before = forwarded();
        auto got = send(c.method, c.target, headers_of(c), c.body);
        EXPECT_EQ(got.status, c.status) << c.what;
        EXPECT_EQ(got.body, c.text) << c.what;
        std::size_t expected = c.status == 200 ? before + 1 : before;
        EXPECT_EQ(forwarded(), expected) << c.what << (c.status == 200 ? " is forwarded" : " must not be forwarded");
    }
    auto json = post(kList);
    EXPECT_NE(json.head.find("\r\nContent-Type: application/json"), std::string::npos) << json.head;
    auto refused = send("GET", "/mcp", {{"Host", "127.0.0.1"}}, "");
    EXPECT_NE(refused.head.find("\r\nAllow: POST"), std::string::npos) << refused.head;
    // Every mcp_reply that the serving shell sent back must have been accepted.
    for (auto& reply : shell.replies()) EXPECT_TRUE(reply) << reply.error();
}

// The HEAD answer announces a nine-byte length but must send no body. If it did send one, those
// bytes would be read as the start of the following POST's answer on this kept-alive connection.
TEST_F(McpEndpoint, HeadIsRefusedWithoutABodyAndTheConnectionStaysInStep) {
    shell.serve(commands);
    RawConnection connection(mcp->port(), 10);
    ASSERT_TRUE(connection.send(keep_alive_request("HEAD", "/mcp", {{"Host", "127.0.0.1"}})));
    auto head = connection.read_answer(true);
    EXPECT_EQ(head.status, 405);
    EXPECT_NE(head.head.find("\r\nContent-Length: 9"), std::string::npos) << head.head;  // "POST only"
    ASSERT_TRUE(connection.send(keep_alive_request(
        "POST", "/mcp", {{"Host", "127.0.0.1"}, {"Content-Length", std::to_string(kList.size())}}, kList)));
    auto posted = connection.read_answer();
    EXPECT_EQ(posted.status, 200) << "the 405's body was read as the next answer: " << posted.head;
    EXPECT_EQ(posted.body, kListAnswer);
}

// When switched off, even requests that would pass get the same 404 as an unknown path, and
// nothing reaches the page.
TEST_F(McpEndpoint, SwitchedOffEveryRequestIsNotFound) {
    shell.serve(commands);
    ASSERT_EQ(call(commands, "mcp_set_enabled", {{"enabled", false}}), "false");
    for (auto& c : screening_cases()) {
        auto got = send(c.method, c.target, headers_of(c), c.body);
        EXPECT_EQ(got.status, 404) << c.what;
        EXPECT_EQ(got.body, "not found") << c.what;
    }
    EXPECT_EQ(forwarded(), 0u);
    // The port stays bound: switching on again serves at once.
    ASSERT_EQ(call(commands, "mcp_set_enabled", {{"enabled", true}}), "true");
    EXPECT_EQ(post(kList).body, kListAnswer);
}

// The id comes back with its JSON type and exact text: 1.5 stays fractional, the largest 64-bit
// value survives, and an object id keeps its key order while the envelope is sorted. false and ""
// count as real ids, so these get 200 rather than 202.
TEST_F(McpEndpoint, AnswersCarryTheIdOfTheRequestWithItsType) {
    shell.serve(commands);
    const std::pair<const char*, const char*> ids[] = {
        {"0", "0"},
        {"\"abc\"", "\"abc\""},
        {"\"\"", "\"\""},
        {"-5", "-5"},
        {"1.5", "1.5"},
        {"18446744073709551615", "18446744073709551615"},
        {"false", "false"},
        {"{\"b\":1,\"a\":2}", "{\"b\":1,\"a\":2}"},
        {"[1,\"x\"]", "[1,\"x\"]"},
    };
    for (auto& [id, expected] : ids) {
        auto got = post(std::string(R"({"jsonrpc":"2.0","method":"ping","id":)") + id + "}");
        EXPECT_EQ(got.status, 200) << id;
        EXPECT_EQ(got.body, std::string(R"({"id":)") + expected + R"(,"jsonrpc":"2.0","result":{"method":"ping"}})")
            << id;
    }
}

// Payloads carry a requestId counting up from 1 and the message with its members in the order
// received.
TEST_F(McpEndpoint, ForwardsTheMessageAsReceivedToTheMainWindow) {
    shell.serve(commands);
    post(R"({"method":"tools/call","params":{"zeta":1,"alpha":{"y":2,"x":3}},"jsonrpc":"2.0","id":"a"})");
    post(R"({"id":9,"jsonrpc":"2.0","method":"ping"})");
    auto events = shell.wait_events(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].window, "main");
    EXPECT_EQ(events[0].event, "mcp-request");
    EXPECT_EQ(
        events[0].payload,
        R"({"requestId":1,"message":{"method":"tools/call","params":{"zeta":1,"alpha":{"y":2,"x":3}},"jsonrpc":"2.0","id":"a"}})");
    EXPECT_EQ(events[1].payload, R"({"requestId":2,"message":{"id":9,"jsonrpc":"2.0","method":"ping"}})");
}

// Because 7919 shares no factor with 380000, (i * 7919) % 380000 visits every key exactly once, in
// a scrambled order.
TEST_F(McpEndpoint, AFullBodyOfSmallMembersIsForwardedAndAnsweredInItsOrder) {
    // ~380,000 members in 4 MiB, in no sorted order; the page sends them back.
    std::string params = "{";
    for (std::size_t i = 0; i < 380000; ++i)
        params += (i ? ",\"" : "\"") + std::to_string((i * 7919) % 380000) + "\":" + std::to_string(i % 10);
    params += "}";
    std::string body = R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":)" + params + "}";
    ASSERT_LE(body.size(), Mcp::kBodyLimit);
    // The page's reply echoes params, so the answer checks that member order survives the round
    // trip, and the event checks that the body is forwarded unchanged.
    shell.serve(commands, [](const Json& payload) -> std::optional<Json> {
        return Json{{"requestId", payload["requestId"]}, {"result", payload["message"]["params"]}};
    });
    auto got = post(body);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, R"({"id":3,"jsonrpc":"2.0","result":)" + params + "}");
    auto events = shell.wait_events(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, R"({"requestId":1,"message":)" + body + "}");
}

TEST_F(McpEndpoint, RelaysThePagesReplyErrorBeforeResult) {
    struct Case {
        const char* what;
        Json reply;  // mcp_reply arguments besides requestId
        const char* answer;
    };
    // A non-null error wins over result. A null error is ignored, an error of any type is passed
    // through, a missing result becomes null, and false stays false.
    const Case cases[] = {
        {"result",
         {{"result", {{"zeta", 1}, {"alpha", 2}}}},
         R"({"id":7,"jsonrpc":"2.0","result":{"zeta":1,"alpha":2}})"},
        {"both",
         {{"result", 1}, {"error", {{"code", -32601}, {"message", "no such tool"}}}},
         R"({"error":{"code":-32601,"message":"no such tool"},"id":7,"jsonrpc":"2.0"})"},
        {"neither", Json::object(), R"({"id":7,"jsonrpc":"2.0","result":null})"},
        {"null error", {{"result", "r"}, {"error", nullptr}}, R"({"id":7,"jsonrpc":"2.0","result":"r"})"},
        {"text error", {{"error", "x"}}, R"({"error":"x","id":7,"jsonrpc":"2.0"})"},
        {"false result", {{"result", false}}, R"({"id":7,"jsonrpc":"2.0","result":false})"},
    };
    // Points at the current case's reply, which the callback copies before adding the requestId it
    // was given.
    const Json* reply = nullptr;
    shell.serve(commands, [&](const Json& payload) -> std::optional<Json> {
        Json args = *reply;
        args["requestId"] = payload["requestId"];
        return args;
    });
    for (auto& c : cases) {
        reply = &c.reply;
        auto got = post(R"({"jsonrpc":"2.0","id":7,"method":"tools/call"})");
        EXPECT_EQ(got.status, 200) << c.what;
        EXPECT_EQ(got.body, c.answer) << c.what;
    }
}

// With no main window the answer is an immediate JSON-RPC error inside an HTTP 200. Nothing is
// forwarded and nothing is left pending, so a reply to id 1 is refused.
TEST_F(McpEndpoint, WithoutAMainWindowTheAnswerSaysSoAtOnce) {
    shell.windows.clear();
    shell.serve(commands);
    auto got = post(kList);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, R"({"error":{"code":-32603,"message":"the app window is gone"},"id":1,"jsonrpc":"2.0"})");
    EXPECT_EQ(forwarded(), 0u);
    auto late = call(commands, "mcp_reply", {{"requestId", 1}, {"result", 1}});
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), "no pending request 1");
}

TEST_F(McpEndpoint, AnUnansweredRequestTimesOutAfterThirtySeconds) {
    // The page never answers, so the post blocks until the endpoint gives up.
    shell.serve(commands, [](const Json&) { return std::nullopt; });
    auto got = post(R"({"jsonrpc":"2.0","id":"slow","method":"tools/list"})");
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body,
              R"({"error":{"code":-32603,"message":"the app didn't answer in time"},"id":"slow","jsonrpc":"2.0"})");
    auto events = shell.wait_events(1);
    ASSERT_EQ(events.size(), 1u);
    auto request_id = Json::parse(events[0].payload)["requestId"].get<std::uint64_t>();
    // After the timeout the pending entry is gone, and a late reply is refused with its id.
    auto late = call(commands, "mcp_reply", {{"requestId", request_id}, {"result", "late"}});
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), "no pending request " + std::to_string(request_id));
}

// No shell.serve here, so nothing answers forwarded events automatically.
TEST_F(McpEndpoint, EightRequestsWaitAtOnceAndANinthAfterOneEnds) {
    // The test thread is the page here: it answers only when it chooses.
    auto request = [&](int id) {
        return std::async(std::launch::async, [this, id] {
            return post(R"({"jsonrpc":"2.0","method":"slow","id":)" + std::to_string(id) + "}");
        });
    };
    std::vector<std::future<RawAnswer>> answers;
    for (int id = 1; id <= 8; ++id) answers.push_back(request(id));
    auto events = shell.wait_events(8);
    ASSERT_EQ(events.size(), 8u) << "all eight are forwarded before any is answered";

    // With eight requests held, the ninth must wait for a free worker.
    answers.push_back(request(9));
    // Every worker is waiting; the ninth must not be forwarded yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(shell.wait_events(0).size(), 8u);

    auto answer = [&](const EmittedEvent& e) {
        auto payload = Json::parse(e.payload);
        // Replying with the message's own id as the result lets each answer be matched to its
        // request below.
        auto sent =
            call(commands, "mcp_reply", {{"requestId", payload["requestId"]}, {"result", payload["message"]["id"]}});
        ASSERT_TRUE(sent) << sent.error();
    };
    answer(events[0]);
    events = shell.wait_events(9);
    ASSERT_EQ(events.size(), 9u) << "the ninth is forwarded once a worker is free";
    for (std::size_t i = 1; i < events.size(); ++i) answer(events[i]);
    for (int id = 1; id <= 9; ++id) {
        auto got = answers[id - 1].get();
        EXPECT_EQ(got.body,
                  R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","result":)" + std::to_string(id) + "}");
    }
}

TEST_F(McpEndpoint, BodiesAreRefusedWhenTooLargeOrUnreadable) {
    shell.serve(commands);
    // Frames each piece as a hex size line, the data and CRLF, followed by the terminating chunk.
    auto chunked = [](const std::vector<std::string>& chunks, std::string_view end = "0\r\n\r\n") {
        std::string body;
        for (auto& c : chunks) {
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", c.size());
            body += size + c + "\r\n";
        }
        return body + std::string(end);
    };
    const Headers chunked_headers = {{"Host", "127.0.0.1"}, {"Transfer-Encoding", "chunked"}};
    std::string big = request_of_size(4194304), too_big = request_of_size(4194305);

    auto whole = send("POST", "/mcp", chunked_headers,
                      chunked({std::string(kList.substr(0, 10)), std::string(kList.substr(10))}));
    EXPECT_EQ(whole.body, kListAnswer);
    // The size limit applies to the decoded total across chunks, not to any one chunk.
    auto chunked_limit = send("POST", "/mcp", chunked_headers, chunked({big.substr(0, 4000000), big.substr(4000000)}));
    EXPECT_EQ(chunked_limit.status, 200);
    auto chunked_over =
        send("POST", "/mcp", chunked_headers, chunked({too_big.substr(0, 4000000), too_big.substr(4000000)}));
    EXPECT_EQ(chunked_over.status, 413);
    EXPECT_EQ(chunked_over.body, "request body too large");
    // A size line that is not hex is refused with the same 413 as an oversized body.
    auto bad_chunk = send("POST", "/mcp", chunked_headers, "zz\r\n" + std::string(kList) + "\r\n0\r\n\r\n");
    EXPECT_EQ(bad_chunk.status, 413);
    EXPECT_EQ(bad_chunk.body, "request body too large");
    // The client stops sending before the announced length.
    auto short_body = raw_exchange(
        mcp->port(), request_bytes("POST", "/mcp", {{"Host", "127.0.0.1"}, {"Content-Length", "100"}}, kList));
    EXPECT_EQ(short_body.status, 413);
    EXPECT_EQ(short_body.body, "request body too large");
    // Only the two bodies that fit, whole and chunked_limit, were forwarded.
    EXPECT_EQ(forwarded(), 2u);
}

// With "Expect: 100-continue" the interim 100 is sent only once the head passes screening. A
// foreign Host or an announced length over the limit is refused without it, before any body is
// sent.
TEST_F(McpEndpoint, AClientThatAsksFirstSendsItsBodyOnlyWhenScreened) {
    shell.serve(commands);
    std::string length = std::to_string(kList.size());
    auto head = [&](const char* host) {
        return request_bytes("POST", "/mcp", {{"Host", host}, {"Content-Length", length}, {"Expect", "100-continue"}},
                             "");
    };
    auto passed = raw_exchange_expecting_continue(mcp->port(), head("127.0.0.1"), kList);
    EXPECT_TRUE(passed.got_continue);
    EXPECT_EQ(passed.body, kListAnswer);
    auto refused = raw_exchange_expecting_continue(mcp->port(), head("evil.example"), kList);
    EXPECT_FALSE(refused.got_continue);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, "loopback only");
    auto over = raw_exchange_expecting_continue(
        mcp->port(),
        request_bytes("POST", "/mcp",
                      {{"Host", "127.0.0.1"}, {"Content-Length", "4194305"}, {"Expect", "100-continue"}}, ""),
        "");
    EXPECT_FALSE(over.got_continue);
    EXPECT_EQ(over.status, 413);
}

TEST_F(McpEndpoint, CommandsSwitchReportAndTakeReplies) {
    auto status = call(commands, "mcp_status", Json::object());
    std::string port = std::to_string(mcp->port());
    // Status is JSON text with sorted keys, and the url is built from the bound port.
    EXPECT_EQ(status,
              R"({"enabled":true,"port":)" + port + R"(,"running":true,"url":"http://127.0.0.1:)" + port + R"(/mcp"})");
    EXPECT_EQ(call(commands, "mcp_set_enabled", {{"enabled", false}}), "false");
    EXPECT_EQ(Json::parse(*call(commands, "mcp_status", Json::object()))["enabled"], false);

    struct Case {
        const char* command;
        Json args;
        const char* error;
    };
    // A null requestId counts as missing, a requestId nested inside another object is not looked
    // for, and only non-negative integers are accepted. The largest 64-bit value parses but
    // matches no pending request.
    const Case cases[] = {
        {"mcp_set_enabled", Json::object(), "command mcp_set_enabled: missing argument enabled"},
        {"mcp_set_enabled", {{"enabled", "yes"}}, "command mcp_set_enabled: argument enabled must be a boolean"},
        {"mcp_reply", Json::object(), "command mcp_reply: missing argument requestId"},
        {"mcp_reply", {{"requestId", nullptr}, {"result", 1}}, "command mcp_reply: missing argument requestId"},
        {"mcp_reply", {{"reply", {{"requestId", 1}, {"result", 1}}}}, "command mcp_reply: missing argument requestId"},
        {"mcp_reply", {{"requestId", -1}}, "command mcp_reply: argument requestId must be an unsigned integer"},
        {"mcp_reply", {{"requestId", "1"}}, "command mcp_reply: argument requestId must be an unsigned integer"},
        {"mcp_reply", {{"requestId", 1.5}}, "command mcp_reply: argument requestId must be an unsigned integer"},
        {"mcp_reply", {{"requestId", 99}, {"result", 1}}, "no pending request 99"},
        {"mcp_reply", {{"requestId", 18446744073709551615u}}, "no pending request 18446744073709551615"},
    };
    for (auto& c : cases) {
        auto answer = call(commands, c.command, c.args);
        ASSERT_FALSE(answer) << c.command << " " << c.args.dump();
        EXPECT_EQ(answer.error(), c.error);
    }
    // The earlier switch-off stands, and none of the failed mcp_set_enabled calls changed it.
    EXPECT_FALSE(mcp->enabled()) << "a failed call changes nothing";
}

// A channel takes one payload. A receive that times out closes it, so a later send reports false,
// and an explicitly closed channel yields nothing to a receiver.
TEST(McpReplyChannel, APayloadIsEitherReceivedOrRefusedToItsSender) {
    ReplyChannel sent_first;
    EXPECT_TRUE(sent_first.send(1));
    EXPECT_FALSE(sent_first.send(2)) << "one payload per channel";
    EXPECT_EQ(sent_first.receive_for(std::chrono::seconds(0)), Json(1));

    ReplyChannel given_up;
    EXPECT_EQ(given_up.receive_for(std::chrono::milliseconds(1)), std::nullopt);
    EXPECT_FALSE(given_up.send(3)) << "sending on a closed channel";

    ReplyChannel closed;
    closed.close();
    EXPECT_EQ(closed.receive_for(std::chrono::seconds(5)), std::nullopt);
}

TEST(McpStart, TakesTheFirstFreePortFrom7878) {
    namespace asio = boost::asio;
    asio::io_context io;
    auto bind = [&](std::uint16_t port) {
        auto acceptor = std::make_unique<asio::ip::tcp::acceptor>(io);
        boost::system::error_code ec;
        acceptor->open(asio::ip::tcp::v4(), ec);
        acceptor->set_option(asio::socket_base::reuse_address(true), ec);
        acceptor->bind({asio::ip::make_address_v4("127.0.0.1"), port}, ec);
        if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
        return ec ? nullptr : std::move(acceptor);
    };
    // Held here or by another program: either way taken.
    auto first = bind(7878), second = bind(7879);
    // This acceptor is a temporary that is released at once, so 7880 is free again for start to
    // take.
    if (!bind(7880)) GTEST_SKIP() << "port 7880 is in use by another program";

    FakeShell shell;
    CommandSurface commands;
    std::shared_ptr<Mcp> mcp;
    register_mcp_commands(commands, mcp);
    auto started = Mcp::start(shell);
    ASSERT_TRUE(started) << started.error();
    mcp = *started;
    EXPECT_EQ(mcp->port(), 7880);
    auto status = Json::parse(*call(commands, "mcp_status", Json::object()));
    EXPECT_EQ(status["port"], 7880);
    EXPECT_EQ(status["url"], "http://127.0.0.1:7880/mcp");
    // The endpoint is switched off after every start until mcp_set_enabled turns it on.
    EXPECT_EQ(status["enabled"], false) << "off at every start";
}

TEST(McpStart, FallsBackToASystemPortWhenAllEightAreTaken) {
    namespace asio = boost::asio;
    asio::io_context io;
    std::vector<std::unique_ptr<asio::ip::tcp::acceptor>> held;
    // Eight ports, 7878 through 7885; a port that fails to bind here is taken by something else
    // anyway.
    for (std::uint16_t port = 7878; port <= 7885; ++port) {
        auto acceptor = std::make_unique<asio::ip::tcp::acceptor>(io);
        boost::system::error_code ec;
        acceptor->open(asio::ip::tcp::v4(), ec);
        acceptor->set_option(asio::socket_base::reuse_address(true), ec);
        acceptor->bind({asio::ip::make_address_v4("127.0.0.1"), port}, ec);
        if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
        if (!ec) held.push_back(std::move(acceptor));
    }
    FakeShell shell;
    auto started = Mcp::start(shell);
    ASSERT_TRUE(started) << started.error();
    auto port = (*started)->port();
    // The port is assigned by the system, so only its range is known.
    EXPECT_TRUE(port < 7878 || port > 7885) << port;
    EXPECT_GT(port, 0);
}

// The host starts the endpoint in its set-up step; requests reach the page
// through the shell's main thread.
TEST(McpHost, SetupStartsTheEndpointSwitchedOff) {
    FakeShell shell;
    Host host(shell);
    host.register_services();
    host.register_commands();
    // Set-up starts the endpoint: it is running and bound, but off, so the first request gets a
    // 404.
    ASSERT_TRUE(host.setup());
    auto status = Json::parse(*call(host.commands(), "mcp_status", Json::object()));
    EXPECT_EQ(status["enabled"], false);
    EXPECT_EQ(status["running"], true);
    auto port = status["port"].get<std::uint16_t>();
    auto off = raw_exchange(port, request_bytes("POST", "/mcp", {{"Host", "127.0.0.1"}}, kList));
    EXPECT_EQ(off.status, 404);

    ASSERT_EQ(call(host.commands(), "mcp_set_enabled", {{"enabled", true}}), "true");
    auto answer = std::async(std::launch::async, [port] {
        // Any port after localhost passes, so ":1" is accepted.
        return raw_exchange(port, request_bytes("POST", "/mcp", {{"Host", "localhost:1"}}, kList));
    });
    // Runs one queued main-thread task. Forwarding happens there, so without it the event would
    // never be emitted.
    shell.drain_main(1);  // the forwarding step runs on the main thread
    auto events = shell.wait_events(1);
    ASSERT_EQ(events.size(), 1u);
    auto payload = Json::parse(events[0].payload);
    // The answer is sent only once the test replies as the page, with the requestId from the
    // event.
    ASSERT_TRUE(call(host.commands(), "mcp_reply",
                     {{"requestId", payload["requestId"]}, {"result", {{"tools", Json::array()}}}}));
    EXPECT_EQ(answer.get().body, R"({"id":1,"jsonrpc":"2.0","result":{"tools":[]}})");
}

}  // namespace
