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

#include <utility>  // before Asio: Boost 1.74 needs it with g++ 12
#include <boost/asio/any_io_executor.hpp>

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

// The answer of an `AsyncHandler`, given later or piece by piece. Every method
// may be called from any thread; the work is done in call order on the
// connection's own loop. Exactly one `send`, or one `begin` ... `end`. A
// responder must be let go before its server is stopped.
class HttpResponder {
public:
    virtual ~HttpResponder() = default;
    // A whole answer.
    virtual void send(HttpResponse response) = 0;
    // Starts a streamed answer. With a Content-Length header the pieces must
    // add up to it; without one the answer is chunked. Connection,
    // Keep-Alive and Transfer-Encoding among `headers` are dropped.
    virtual void begin(unsigned status, std::vector<std::pair<std::string, std::string>> headers) = 0;
    // Pieces are queued and written in order; `written(false)` once the client
    // is gone or has not taken a piece for the idle time-out.
    virtual void write(std::string piece, std::function<void(bool written)> written) = 0;
    // After the last piece; an answer that broke off (`complete` false) ends
    // the connection, since the client cannot tell otherwise.
    virtual void end(bool complete = true) = 0;
    // The connection's loop, where the handler's own work may run.
    virtual boost::asio::any_io_executor executor() const = 0;
    // With `handler_reads_body`: reads the request's body within the limits,
    // then calls `done(true)` on the connection's loop with `body` filled in.
    // When it cannot be read (too large, too slow, the client gone) the server
    // answers by itself and `done(false)` follows; this responder is then spent.
    // Otherwise the body was read before the handler ran: `done(true)` at once.
    virtual void read_body(std::function<void(bool read)> done) { done(true); }
    // The caller is known: the connection no longer counts against the share
    // of the cap that connections of unknown callers may hold.
    virtual void vouch() {}
};

struct HttpLimits {
    std::uint64_t body = 1024 * 1024;
    std::uint32_t header = 16 * 1024;
    // The text of the 413 answer to a body over `body`.
    std::string body_too_large_text = "payload too large";
    // A body that breaks off or is badly framed gets that 413 too (else a 400).
    bool unreadable_body_too_large = false;
    // The bytes of request bodies the whole server holds at once; a body that
    // would go past it is answered 503 with Retry-After. 0: no such bound.
    std::uint64_t bodies_at_once = 0;
    // The text of that 503 answer.
    std::string busy_text = "server busy";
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
    // Runs on the connection's loop and must not block: it answers through the
    // responder, now or later. `request` stays valid until the answer is sent
    // or ended. No time-out runs until the answer has begun.
    using AsyncHandler = std::function<void(const HttpRequest&, std::shared_ptr<HttpResponder>)>;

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
        // Takes the place of the handler when set.
        AsyncHandler async_handler;
        // The async handler runs as soon as a request's header has arrived and
        // reads the body itself (`HttpResponder::read_body`), so that it can
        // refuse a caller before taking any of it. A body left unread is never
        // read: the answer then ends the connection.
        bool handler_reads_body = false;
        // Connection slots kept for callers a handler has vouched for. The
        // others together hold at most `max_connections - reserved_connections`;
        // past that, a new connection closes the oldest of them.
        std::size_t reserved_connections = 0;
        // The address to listen on; loopback unless a server is meant to be reached from elsewhere.
        std::string address = "127.0.0.1";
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
    // Binds the address (127.0.0.1 unless set) and port (0: the system
    // chooses) and starts `threads` workers.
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
    // Closes the listener; from now on every answer closes its connection.
    // Idle connections stay until stop().
    void stop_accepting();
    // Connections in the middle of a request, or accepted and not yet past it.
    std::size_t busy_connections() const;

    struct Impl;

private:
    explicit HttpServer(std::unique_ptr<Impl> impl, std::uint16_t port);
    std::unique_ptr<Impl> impl_;
    std::uint16_t port_;
};

}  // namespace kelvane
