// Generated requests against the running endpoint: whatever arrives, the
// server keeps answering, and nothing it refuses reaches the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>

#include "mcp/mcp.hpp"
#include "page_shell.hpp"
#include "raw_http.hpp"

using namespace kelvane;
using namespace kelvane::testing;

namespace {

const std::vector<std::string> kMessages = {
    R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})",
    R"({"jsonrpc":"2.0","id":"a-b","method":"tools/call","params":{"name":"list_sites","arguments":{}}})",
    R"({"method":"initialize","params":{"protocolVersion":"2025-03-26","capabilities":{"x":[1,2.5,-3e2,true,null]}},"id":0,"jsonrpc":"2.0"})",
    R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
    R"({"jsonrpc":"2.0","id":null,"method":"x","params":["caf\u00e9","\ud83d\ude00","\"\\\/\b\f\n\r\t"]})",
    R"([{"jsonrpc":"2.0","id":1,"method":"a"},{"jsonrpc":"2.0","id":2,"method":"b"}])",
};

std::vector<std::string> generated_bodies(std::mt19937& random) {
    std::vector<std::string> bodies(kMessages);
    // Every truncation of every message.
    for (auto& m : kMessages)
        for (std::size_t n = 0; n < m.size(); ++n) bodies.push_back(m.substr(0, n));
    // Byte flips, insertions, deletions and repeats.
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 2000; ++i) {
        std::string m = kMessages[random() % kMessages.size()];
        int edits = 1 + random() % 3;
        for (int e = 0; e < edits && !m.empty(); ++e) {
            std::size_t at = random() % m.size();
            switch (random() % 4) {
                case 0:
                    m[at] = static_cast<char>(byte(random));
                    break;
                case 1:
                    m.insert(at, 1, static_cast<char>(byte(random)));
                    break;
                case 2:
                    m.erase(at, 1);
                    break;
                default:
                    m.insert(at, m.substr(at, random() % 8));
                    break;
            }
        }
        bodies.push_back(std::move(m));
    }
    // Deep nesting, closed and unclosed, of arrays and objects.
    for (int depth : {1, 2, 64, 126, 127, 128, 129, 1000, 100000, 1000000}) {
        std::string arrays = std::string(depth, '[') + std::string(depth, ']');
        bodies.push_back(R"({"id":1,"method":"deep","params":)" + arrays + "}");
        bodies.push_back(R"({"id":1,"method":"deep","params":)" + std::string(depth, '['));
        std::string objects;
        for (int d = 0; d < depth && d < 200000; ++d) objects += R"({"a":)";
        objects += "1" + std::string(std::min(depth, 200000), '}');
        bodies.push_back(R"({"id":2,"params":)" + objects + "}");
        bodies.push_back(arrays);
    }
    // Numbers at and past the edges of every numeric type.
    for (const std::string& n : std::vector<std::string>{"1e400",
                                                         "-1e400",
                                                         "1e-400",
                                                         "123456789012345678901234567890",
                                                         "18446744073709551615",
                                                         "18446744073709551616",
                                                         "-9223372036854775808",
                                                         "-9223372036854775809",
                                                         "-0",
                                                         "0.0",
                                                         "1E+2",
                                                         "01",
                                                         "1.",
                                                         ".5",
                                                         "-",
                                                         "+1",
                                                         "NaN",
                                                         "Infinity",
                                                         "0x10",
                                                         "1" + std::string(5000, '0'),
                                                         "0." + std::string(5000, '0') + "1",
                                                         "1e" + std::string(400, '9')}) {
        bodies.push_back(R"({"jsonrpc":"2.0","id":)" + n + R"(,"method":"n"})");
        bodies.push_back(R"({"jsonrpc":"2.0","id":5,"method":"n","params":[)" + n + "]}");
    }
    // Invalid and edge UTF-8, raw and escaped, in keys, values and outside strings.
    for (const std::string& s : std::vector<std::string>{
             "\x80",         "\xbf",           "\xc0\xaf",           "\xc1\xbf",         "\xe0\x80\xaf",
             "\xed\xa0\x80", "\xed\xbf\xbf",   "\xf4\x90\x80\x80",   "\xf5\x80\x80\x80", "\xff",
             "\xfe\xff",     "\xc3",           "\xe2\x82",           "\xf0\x9f\x98",     "\\ud800",
             "\\udc00",      "\\ud800\\u0041", "\\ud83d\\ude00",     "\\u0000",          "\\x41",
             "\\",           "\x01",           std::string("\0", 1), "\xc3\xa9",         "\xef\xbb\xbf"}) {
        bodies.push_back(R"({"jsonrpc":"2.0","id":3,"method":")" + s + R"("})");
        bodies.push_back(R"({"jsonrpc":"2.0",")" + s + R"(":1,"id":4})");
        bodies.push_back(R"({"jsonrpc":"2.0","id":4)" + s + "}");
        bodies.push_back(s + kMessages[0]);
    }
    // Odd framing of otherwise good messages.
    for (const std::string& b : std::vector<std::string>{
             "\xef\xbb\xbf" + kMessages[0], " \t\r\n" + kMessages[0] + "\n\n", kMessages[0] + kMessages[0],
             kMessages[0] + std::string("\0", 1), "/* c */" + kMessages[0], R"({"id":1,"id":2,"method":"dup"})",
             R"({"id":1,"method":"dup","method":"again"})", "{}", "[]", "null", "true", "\"\"", "", " ",
             std::string(3000, ' ') + kMessages[0]})
        bodies.push_back(b);
    return bodies;
}

struct Variant {
    const char* what;
    std::string method;
    std::string target;
    Headers headers;
    bool screened_in;  // the header alone lets the request through
};

std::vector<Variant> header_variants() {
    return {
        {"plain", "POST", "/mcp", {{"Host", "127.0.0.1"}}, true},
        {"localhost port", "POST", "/mcp", {{"Host", "localhost:7878"}}, true},
        {"big port", "POST", "/mcp?x", {{"Host", "127.0.0.1:99999"}}, true},
        {"first Host loopback", "POST", "/mcp", {{"Host", "127.0.0.1"}, {"Host", "evil.example"}}, false},
        {"first Host foreign", "POST", "/mcp", {{"Host", "evil.example"}, {"Host", "127.0.0.1"}}, false},
        {"no Host", "POST", "/mcp", {}, false},
        {"Host case", "POST", "/mcp", {{"host", "[::1]:1"}}, true},
        {"Host bytes", "POST", "/mcp", {{"Host", "127.0.0.1\xff"}}, false},
        {"Host with path", "POST", "/mcp", {{"Host", "127.0.0.1/x:1"}}, false},
        {"two Origins", "POST", "/mcp", {{"Host", "127.0.0.1"}, {"Origin", "a"}, {"Origin", "b"}}, false},
        {"ORIGIN", "POST", "/mcp", {{"ORIGIN", "null"}, {"Host", "127.0.0.1"}}, false},
        {"origin", "POST", "/mcp", {{"Host", "localhost"}, {"origin", ""}}, false},
        {"GET", "GET", "/mcp", {{"Host", "127.0.0.1"}}, false},
        {"OPTIONS", "OPTIONS", "/mcp", {{"Host", "127.0.0.1"}, {"Access-Control-Request-Method", "POST"}}, false},
        {"encoded path", "POST", "/%6dcp", {{"Host", "127.0.0.1"}}, false},
        {"absolute target", "POST", "http://127.0.0.1/mcp", {{"Host", "127.0.0.1"}}, false},
        {"long header", "POST", "/mcp", {{"Host", "127.0.0.1"}, {"X-Pad", std::string(20000, 'p')}}, false},
        {"bad length", "POST", "/mcp", {{"Host", "127.0.0.1"}, {"Content-Length", "abc"}}, false},
        {"two lengths",
         "POST",
         "/mcp",
         {{"Host", "127.0.0.1"}, {"Content-Length", "1"}, {"Content-Length", "2"}},
         false},
        {"length and chunked",
         "POST",
         "/mcp",
         {{"Host", "127.0.0.1"}, {"Content-Length", "5"}, {"Transfer-Encoding", "chunked"}},
         false},
        {"unknown coding", "POST", "/mcp", {{"Host", "127.0.0.1"}, {"Transfer-Encoding", "gzip"}}, false},
        {"content type", "POST", "/mcp", {{"Host", "127.0.0.1"}, {"Content-Type", "text/plain"}}, true},
    };
}

std::string chunked(std::string_view body, std::mt19937& random, bool corrupt) {
    std::string out;
    std::size_t at = 0;
    while (at < body.size()) {
        std::size_t n = std::min<std::size_t>(body.size() - at, 1 + random() % 64);
        char size[32];
        std::snprintf(size, sizeof size, corrupt && random() % 3 == 0 ? "%zX;x=\"\r\n" : "%zx\r\n", n);
        out += size;
        out += body.substr(at, n);
        out += "\r\n";
        at += n;
    }
    return out + (corrupt ? "1\r\n" : "0\r\n\r\n");
}

TEST(McpRobustness, GeneratedRequestsNeverCrashAndRefusedOnesAreNeverForwarded) {
    PageShell shell;
    CommandSurface commands;
    std::shared_ptr<Mcp> mcp;
    register_mcp_commands(commands, mcp);
    auto started = Mcp::start(shell);
    ASSERT_TRUE(started) << started.error();
    mcp = *started;
    ASSERT_TRUE(call(commands, "mcp_set_enabled", {{"enabled", true}}));
    shell.serve(commands);

    std::mt19937 random(4);
    auto bodies = generated_bodies(random);
    auto variants = header_variants();
    const std::set<int> statuses = {200, 202, 400, 403, 404, 405, 413, 431};
    std::size_t sent = 0, forwarded = 0;

    auto check = [&](const std::string& what, const std::string& bytes, const std::string& body, bool screened_in) {
        std::size_t before = shell.wait_events(0).size();
        auto got = raw_exchange(mcp->port(), bytes);
        ++sent;
        std::size_t after = shell.wait_events(0).size();
        ASSERT_TRUE(statuses.contains(got.status)) << what << " answered " << got.status << " " << got.body;
        if (got.status != 200) {
            ASSERT_EQ(after, before) << what << " was refused (" << got.status << ") but forwarded";
            if (!Json::accept(body) && screened_in) {
                EXPECT_EQ(got.body, "invalid JSON") << what;
            }
            return;
        }
        ASSERT_TRUE(screened_in) << what << " passed screening";
        ASSERT_EQ(after, before + 1) << what;
        ++forwarded;
        auto message = Json::parse(body);
        auto event = Json::parse(shell.wait_events(after)[after - 1].payload);
        EXPECT_EQ(event["message"], message) << what;
        auto answer = Json::parse(got.body);
        EXPECT_EQ(answer["id"], message["id"]) << what;
        EXPECT_EQ(answer["jsonrpc"], "2.0") << what;
    };

    for (std::size_t i = 0; i < bodies.size(); ++i) {
        auto& body = bodies[i];
        auto& v = variants[i % 2 == 0 ? 0 : random() % variants.size()];
        check(std::string(v.what) + " #" + std::to_string(i), request_bytes(v.method, v.target, v.headers, body), body,
              v.screened_in && v.method == "POST");
    }
    // Every header variant with a sample of bodies, some of them chunked, some
    // of those with broken framing.
    for (auto& v : variants) {
        for (int k = 0; k < 40; ++k) {
            auto& body = bodies[random() % bodies.size()];
            bool framed = std::any_of(v.headers.begin(), v.headers.end(), [](auto& h) {
                return h.first == "Content-Length" || h.first == "Transfer-Encoding";
            });
            bool chunk = !framed && k % 3 == 0, corrupt = chunk && k % 6 == 0;
            Headers headers = v.headers;
            if (chunk) headers.emplace_back("Transfer-Encoding", "chunked");
            std::string bytes =
                request_bytes(v.method, v.target, headers, chunk ? chunked(body, random, corrupt) : body);
            check(std::string(v.what) + (chunk ? " chunked" : "") + (corrupt ? " broken" : ""), bytes, body,
                  v.screened_in && !corrupt);
        }
    }

    std::printf("[ robustness ] %zu generated requests, %zu forwarded\n", sent, forwarded);
    RecordProperty("requests", static_cast<int>(sent));
    // Still serving.
    auto after = raw_exchange(mcp->port(), request_bytes("POST", "/mcp", {{"Host", "127.0.0.1"}}, kMessages[0]));
    EXPECT_EQ(after.body, R"({"id":1,"jsonrpc":"2.0","result":{"method":"tools/list"}})");
    for (auto& reply : shell.replies()) EXPECT_TRUE(reply) << reply.error();
    shell.stop();
}

}  // namespace
