#pragma once
// One small HTTP/1.1 server used by every loopback listener of the host: a
// fixed number of threads sharing one acceptor, answers built in memory.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace kelvane {

struct HttpRequest {
    std::string method;
    std::string target;  // exactly as received
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Every value of a header, by case-insensitive name.
    std::vector<std::string_view> header_values(std::string_view name) const;
};

struct HttpResponse {
    unsigned status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::shared_ptr<const std::string> shared_body;  // sent instead of `body` when set, without a copy
    bool close = false;                              // end the connection after this answer
    std::function<void()> after_send;                // runs once the answer has been written
    // A whole answer made in advance (status line, headers with Content-Length
    // and no Connection header, body), sent exactly as it is instead of the
    // members above; HEAD gets its first `prebuilt_header` bytes.
    std::shared_ptr<const std::string> prebuilt;
    std::size_t prebuilt_header = 0;

    static HttpResponse text(unsigned status, std::string body);
};

struct HttpLimits {
    std::uint64_t body = 1024 * 1024;
    std::uint32_t header = 16 * 1024;
    // The text of the 413 answer to a body over `body`.
    std::string body_too_large_text = "payload too large";
    // A body that breaks off or is badly framed gets that 413 too (else a 400).
    bool unreadable_body_too_large = false;
};

// How long a connection may keep the server waiting while it is being read.
// None of them runs while a request is being answered.
struct HttpTimeouts {
    static constexpr std::chrono::milliseconds kHeader{10'000};
    static constexpr std::chrono::milliseconds kIdle{10'000};
    static constexpr std::chrono::milliseconds kBody{10'000};
    // From the connection's start, or a later request's first byte, until its
    // header is complete.
    std::chrono::milliseconds header = kHeader;
    // A kept-alive connection, from one answer to the next request's first byte.
    std::chrono::milliseconds idle = kIdle;
    // The longest pause while a body arrives.
    std::chrono::milliseconds body = kBody;
};

class HttpServer {
public:
    // Runs on one of the server's threads; may block (the thread is a worker).
    using Handler = std::function<HttpResponse(const HttpRequest&)>;
    // Sees a request as soon as its header has arrived (`body` still empty). An
    // answer it gives is sent instead, and the body is never read.
    using Screen = std::function<std::optional<HttpResponse>(const HttpRequest&)>;

    struct Options {
        unsigned threads = 1;
        HttpLimits limits;
        // One event loop shared by every thread, so a handler that waits holds
        // only its own thread. Otherwise each thread runs its own loop, which is
        // faster for quick answers but stalls a thread's other connections.
        bool blocking_handlers = false;
        Screen screen;
        HttpTimeouts timeouts;
        // Open connections on the listener at most; while at the cap no further
        // connection is accepted (they wait in the listen queue) until one closes.
        std::size_t max_connections = kMaxConnections;
        // The handler never looks at bodies: they are read and dropped as they
        // arrive, whatever their size, and `body` stays empty.
        bool discard_body = false;
        // Told of each failed accept; the server pauses before the next one.
        std::function<void(const std::error_code&)> accept_failed;
    };
    static constexpr std::size_t kMaxConnections = 256;

    struct StartError {
        enum class Kind { Bind, SpawnThread } kind;
        std::string reason;
        // The start-up failure text: "failed to spawn thread", or the caller's bind text.
        std::string text(std::string_view bind_text) const {
            return kind == Kind::SpawnThread ? "failed to spawn thread" : std::string(bind_text);
        }
    };
    // Binds 127.0.0.1:port (0: the system chooses) and starts `threads` workers.
    static std::expected<std::unique_ptr<HttpServer>, StartError> start(std::uint16_t port, unsigned threads,
                                                                        HttpLimits limits, Handler handler);
    static std::expected<std::unique_ptr<HttpServer>, StartError> start(std::uint16_t port, Options options,
                                                                        Handler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    // Closes the listener and joins the workers. Not from a worker thread.
    void stop();

    struct Impl;

private:
    explicit HttpServer(std::unique_ptr<Impl> impl, std::uint16_t port);
    std::unique_ptr<Impl> impl_;
    std::uint16_t port_;
};

}  // namespace kelvane
