#pragma once
// Outgoing HTTP/1.1 where a server talks to a server: one request at a time
// per connection, the answer read piece by piece at the reader's pace, and
// kept-alive connections reused. One client belongs to one event loop.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "base/result.hpp"

namespace kelvane {

class TlsTrust;

// Where requests go: "http://host:port" or "https://host:port", with an optional base path.
struct HttpOrigin {
    std::string host;
    std::uint16_t port = 80;
    bool tls = false;
    std::string base_path;  // without a trailing "/"; prefixed to every target
    std::string userinfo;   // "user:password" as written in the URL, still percent-encoded

    static Result<HttpOrigin> parse(std::string_view url);
    // The Host header's value.
    std::string host_header() const;
};

struct ClientRequest {
    std::string method = "GET";
    std::string target;  // below the origin's base path, starting with "/"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

struct ClientHead {
    unsigned status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::uint64_t> content_length;
};

struct ClientAnswer {
    ClientHead head;
    std::string body;
};

class HttpClient {
public:
    struct Options {
        std::chrono::milliseconds connect_timeout{10'000};
        // Idle connections kept per origin for reuse.
        std::size_t idle_per_origin = 16;
        // What HTTPS origins are checked against; without it they fail.
        std::shared_ptr<TlsTrust> trust;
    };

    // How an answer is taken. `head` is called once, with the head or the
    // failure ("connect …", "send …", "read …"); then `piece` for each body
    // piece, the next one coming after `more()`; then `done`.
    struct Reader {
        std::function<void(Result<ClientHead>)> head;
        std::function<void(std::string_view piece, std::function<void()> more)> piece;
        std::function<void(Result<void>)> done;
    };

    // Ends the exchange early (its connection is not reused); nothing more
    // is reported. Safe after it has ended.
    class Call {
    public:
        virtual ~Call() = default;
        virtual void cancel() = 0;
    };

    HttpClient(boost::asio::any_io_executor executor, Options options);
    HttpClient(boost::asio::any_io_executor executor) : HttpClient(std::move(executor), Options{}) {}
    ~HttpClient();

    // From the client's own loop only. Plain HTTP only: an HTTPS origin fails.
    std::shared_ptr<Call> send(const HttpOrigin& origin, ClientRequest request, Reader reader);
    // The whole answer; a body over `max_body` bytes fails with "answer too large".
    // HTTPS origins get a connection of their own: the peer's certificate is
    // verified, its name checked against the host, and the host sent by SNI.
    void fetch(const HttpOrigin& origin, ClientRequest request, std::size_t max_body,
               std::function<void(Result<ClientAnswer>)> done);

    struct Pool;

private:
    std::shared_ptr<Pool> pool_;
};

}  // namespace kelvane
