#include "net/http_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/base64.hpp"
#include "net/http_server.hpp"
#include "raw_http.hpp"

using namespace kelvane;

namespace {

namespace asio = boost::asio;

// A peer that counts its connections and answers "ok" to each request; with
// `close_after_answer` it drops each connection after one answer without
// saying so, as a server does whose idle time-out ran out.
class CountingPeer {
public:
    explicit CountingPeer(bool close_after_answer) : acceptor_(io_, {asio::ip::make_address_v4("127.0.0.1"), 0}) {
        port_ = acceptor_.local_endpoint().port();
        thread_ = std::thread([this, close_after_answer] {
            for (;;) {
                asio::ip::tcp::socket socket(io_);
                boost::system::error_code ec;
                acceptor_.accept(socket, ec);
                if (ec || stopping_) return;
                ++accepted_;
                std::string pending;
                while (kelvane::testing::detail::read_head(socket, pending)) {
                    pending.erase(0, pending.find("\r\n\r\n") + 4);
                    asio::write(socket, asio::buffer(std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")),
                                ec);
                    if (close_after_answer) break;
                }
            }
        });
    }
    ~CountingPeer() {
        stopping_ = true;
        asio::ip::tcp::socket poke(io_);
        boost::system::error_code ec;
        poke.connect(acceptor_.local_endpoint(), ec);
        thread_.join();
    }
    std::uint16_t port() const { return port_; }
    int accepted() const { return accepted_; }

private:
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    std::atomic<int> accepted_ = 0;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

HttpOrigin origin(std::uint16_t port, std::string userinfo = "") {
    HttpOrigin o;
    o.host = "127.0.0.1";
    o.port = port;
    o.userinfo = std::move(userinfo);
    return o;
}

// Runs one fetch on a loop of its own until it is done.
Result<ClientAnswer> fetch_once(HttpClient& client, asio::io_context& io, const HttpOrigin& to, ClientRequest request,
                                std::size_t max_body = 1 << 20) {
    std::optional<Result<ClientAnswer>> got;
    client.fetch(to, std::move(request), max_body, [&](Result<ClientAnswer> answer) { got = std::move(answer); });
    io.restart();
    while (!got && io.run_one()) {
    }
    return got ? std::move(*got) : fail("never answered");
}

TEST(HttpClient, KeptAliveConnectionsAreReusedAndAStaleOneIsReplaced) {
    struct Case {
        const char* what;
        bool peer_closes;
        int connections;  // for three requests
    };
    const Case cases[] = {{"peer keeps connections", false, 1}, {"peer drops each after one answer", true, 3}};
    for (auto& c : cases) {
        CountingPeer peer(c.peer_closes);
        asio::io_context io;
        HttpClient client(io.get_executor());
        for (int i = 0; i < 3; ++i) {
            auto answer = fetch_once(client, io, origin(peer.port()), {"GET", "/x", {}, ""});
            ASSERT_TRUE(answer) << c.what << ": " << answer.error();
            EXPECT_EQ(answer->body, "ok") << c.what;
        }
        EXPECT_EQ(peer.accepted(), c.connections) << c.what;
    }
}

TEST(HttpClient, AStreamedAnswerIsReadAtTheReadersPace) {
    HttpServer::Options options;
    options.async_handler = [](const HttpRequest&, std::shared_ptr<HttpResponder> out) {
        out->begin(200, {{"Content-Type", "text/plain"}});
        auto left = std::make_shared<int>(50);
        auto next = std::make_shared<std::function<void(bool)>>();
        *next = [out, left, next](bool ok) {
            if (!ok || (*left)-- == 0) {
                out->end();
                *next = nullptr;
                return;
            }
            out->write(std::string(10'000, static_cast<char>('a' + *left % 26)), *next);
        };
        (*next)(true);
    };
    auto server = HttpServer::start(0, std::move(options), nullptr);
    ASSERT_TRUE(server);
    asio::io_context io;
    HttpClient client(io.get_executor());
    std::string body;
    std::optional<Result<void>> done;
    unsigned status = 0;
    int pieces = 0;
    HttpClient::Reader reader;
    reader.head = [&](Result<ClientHead> head) {
        ASSERT_TRUE(head) << head.error();
        status = head->status;
        EXPECT_FALSE(head->content_length);
    };
    reader.piece = [&](std::string_view piece, std::function<void()> more) {
        body.append(piece);
        ++pieces;
        // The next piece is asked for later, from the loop, as a proxy does once it has passed this one on.
        asio::post(io, std::move(more));
    };
    reader.done = [&](Result<void> result) { done = result; };
    client.send(origin((*server)->port()), {"GET", "/feed", {}, ""}, reader);
    while (!done && io.run_one()) {
    }
    ASSERT_TRUE(done && *done);
    EXPECT_EQ(status, 200u);
    EXPECT_EQ(body.size(), 500'000u);
    EXPECT_EQ(body.substr(0, 3), "xxx");
    EXPECT_GT(pieces, 1);
}

TEST(HttpClient, FailuresAreReportedWithTheirStage) {
    // A port nobody listens on: bind one, then close it.
    std::uint16_t closed_port;
    {
        asio::io_context io;
        asio::ip::tcp::acceptor a(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
        closed_port = a.local_endpoint().port();
    }
    auto server = HttpServer::start(0, 1, {}, [](const HttpRequest& r) {
        auto auth = r.header_values("Authorization");
        return HttpResponse::text(200, auth.empty() ? std::string("none") : std::string(auth.front()));
    });
    ASSERT_TRUE(server);
    asio::io_context io;
    HttpClient client(io.get_executor());

    auto refused = fetch_once(client, io, origin(closed_port), {"GET", "/", {}, ""});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "connect 127.0.0.1: Connection refused");

    auto large = fetch_once(client, io, origin((*server)->port()), {"GET", "/", {}, ""}, 3);
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error(), "answer too large");

    // Credentials in the address become Basic authorisation, percent-decoded.
    auto with_user = fetch_once(client, io, origin((*server)->port(), "admin:p%40ss"), {"GET", "/", {}, ""});
    ASSERT_TRUE(with_user) << with_user.error();
    EXPECT_EQ(with_user->body, "Basic " + base64_encode("admin:p@ss"));
}

TEST(HttpOrigin, HttpAndHttpsAddressesParse) {
    struct Case {
        const char* url;
        const char* host;  // nullptr: refused
        std::uint16_t port;
        const char* base;
        const char* userinfo;
        bool tls = false;
        const char* host_header = "";
    };
    const Case cases[] = {
        {"http://127.0.0.1:5984", "127.0.0.1", 5984, "", "", false, "127.0.0.1:5984"},
        {"http://admin:secret@127.0.0.1:5984/", "127.0.0.1", 5984, "", "admin:secret"},
        {"http://couch.internal/db-prefix/", "couch.internal", 80, "/db-prefix", "", false, "couch.internal"},
        {"http://[::1]:6000", "::1", 6000, "", "", false, "[::1]:6000"},
        {"https://id.example", "id.example", 443, "", "", true, "id.example"},
        {"https://id.example:8443/realm/", "id.example", 8443, "/realm", "", true, "id.example:8443"},
        {"https://id.example:80", "id.example", 80, "", "", true, "id.example:80"},
        {"ftp://id.example", nullptr, 0, "", ""},
        {"http://127.0.0.1:0", nullptr, 0, "", ""},
        {"http://127.0.0.1:99999", nullptr, 0, "", ""},
        {"http://:5984", nullptr, 0, "", ""},
        {"http://127.0.0.1/?x=1", nullptr, 0, "", ""},
    };
    for (auto& c : cases) {
        auto o = HttpOrigin::parse(c.url);
        if (!c.host) {
            EXPECT_FALSE(o) << c.url;
            continue;
        }
        ASSERT_TRUE(o) << c.url << ": " << o.error();
        EXPECT_EQ(o->host, c.host) << c.url;
        EXPECT_EQ(o->port, c.port) << c.url;
        EXPECT_EQ(o->base_path, c.base) << c.url;
        EXPECT_EQ(o->userinfo, c.userinfo) << c.url;
        EXPECT_EQ(o->tls, c.tls) << c.url;
        if (*c.host_header) EXPECT_EQ(o->host_header(), c.host_header) << c.url;
    }
}

}  // namespace
