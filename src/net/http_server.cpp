#include "net/http_server.hpp"

#include <utility>  // before Asio: Boost 1.74 needs it with g++ 12
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fcntl.h>
#include <strings.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <deque>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace kelvane {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

std::vector<std::string_view> HttpRequest::header_values(std::string_view name) const {
    std::vector<std::string_view> out;
    for (auto& [k, v] : headers)
        if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0) out.push_back(v);
    return out;
}

HttpResponse HttpResponse::text(unsigned status, std::string body) {
    return HttpResponse{status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(body), {}, false, {}};
}

namespace {

// One event loop and the threads that run it: either one loop per thread, or
// one loop run by all threads. Loops with no connection yet are kept running.
struct Loop {
    explicit Loop(int concurrency) : io(concurrency) {}
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> keep_running = asio::make_work_guard(io);
    std::vector<std::thread> threads;
    // Its connections that are in the middle of a request (counted per loop,
    // so that the loops do not contend for one counter).
    std::atomic<std::size_t> busy = 0;
};

// The one listening socket, on the first loop. It hands each connection to
// the loops in turn, so that they share the work evenly: when several loops
// raced for each connection, one could end up with most of them.
struct Listener {
    explicit Listener(asio::io_context& io) : io(io), acceptor(io), backoff(io) {}
    asio::io_context& io;
    tcp::acceptor acceptor;
    tcp protocol = tcp::v4();
    asio::steady_timer backoff;
};

// What the server keeps of a connection to close it from another thread.
struct Connection {
    virtual ~Connection() = default;
    virtual void evict() = 0;
    struct Unknown {
        Connection* connection;
        std::weak_ptr<Connection> alive;
    };
    // Its place among the connections of unknown callers (guarded by
    // Shared::unknown_lock).
    std::optional<std::list<Unknown>::iterator> unknown_at;
};

struct Shared {
    HttpServer::Handler handler;
    HttpServer::AsyncHandler async_handler;
    HttpServer::Screen screen;
    HttpLimits limits;
    HttpTimeouts timeouts;
    std::function<void(const std::error_code&)> accept_failed;
    std::size_t max_connections = HttpServer::kMaxConnections;
    bool discard_body = false;
    bool handler_reads_body = false;
    bool one_loop = false;
    Listener* listener = nullptr;
    std::vector<Loop*> loops;
    std::size_t next_loop = 0;  // touched only by the listener's thread

    // Connection slots: one is taken before each accept and given back when
    // its connection ends. With none left the listener stops accepting until
    // one is given back.
    std::mutex slots_lock;
    std::size_t taken = 0;
    bool parked = false;
    bool stopping = false;
    // Once set, a connection closes instead of waiting for another request.
    std::atomic<bool> draining = false;

    // Connections no handler has vouched for, oldest first, and how many of
    // them may be open at once (0: any number).
    std::size_t unknown_cap = 0;
    std::mutex unknown_lock;
    std::list<Connection::Unknown> unknown;

    void admit_unknown(const std::shared_ptr<Connection>& connection) {
        if (unknown_cap == 0) return;
        std::vector<std::shared_ptr<Connection>> evicted;
        {
            std::lock_guard guard(unknown_lock);
            connection->unknown_at = unknown.insert(unknown.end(), {connection.get(), connection});
            while (unknown.size() > unknown_cap) {
                auto& oldest = unknown.front();
                oldest.connection->unknown_at.reset();
                if (auto alive = oldest.alive.lock()) evicted.push_back(std::move(alive));
                unknown.pop_front();
            }
        }
        for (auto& c : evicted) c->evict();
    }
    void forget_unknown(Connection& connection) {
        if (unknown_cap == 0) return;
        std::lock_guard guard(unknown_lock);
        if (!connection.unknown_at) return;
        unknown.erase(*connection.unknown_at);
        connection.unknown_at.reset();
    }

    // Request body bytes held by all connections together.
    std::atomic<std::uint64_t> bodies_held = 0;
    bool hold_body_bytes(std::uint64_t n) {
        auto held = bodies_held.load(std::memory_order_relaxed);
        do {
            if (n > limits.bodies_at_once - std::min(held, limits.bodies_at_once)) return false;
        } while (!bodies_held.compare_exchange_weak(held, held + n, std::memory_order_relaxed));
        return true;
    }
    void release_body_bytes(std::uint64_t n) {
        if (n) bodies_held.fetch_sub(n, std::memory_order_relaxed);
    }

    bool take_slot() {
        std::lock_guard guard(slots_lock);
        if (stopping) return false;
        if (taken >= max_connections) {
            parked = true;
            return false;
        }
        ++taken;
        return true;
    }
    // True when the slot goes straight to the waiting listener.
    bool give_back_slot() {
        std::lock_guard guard(slots_lock);
        if (stopping || !parked) {
            --taken;
            return false;
        }
        parked = false;
        return true;
    }
};

void accept_with_slot(Shared& shared);

void release_slot(Shared& shared) {
    if (shared.give_back_slot()) asio::post(shared.listener->io, [&shared] { accept_with_slot(shared); });
}

bool connection_gone(const beast::error_code& ec) {
    return ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
           ec == asio::error::operation_aborted || ec == beast::error::timeout;
}

// The body of a request whose body nobody reads: each piece is dropped as it
// is parsed, so nothing is held and no size is too large.
struct discard_body {
    struct value_type {};
    struct reader {
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields>&, value_type&) {}
        void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) { ec = {}; }
        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
            ec = {};
            return asio::buffer_size(buffers);
        }
        void finish(beast::error_code& ec) { ec = {}; }
    };
};

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// After a refusal, what the client still sends is read and dropped for at most
// this long (or this much), so that closing does not reset the connection
// before the client has read the answer.
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr std::size_t kLingerBytes = 64 * 1024 * 1024;
// How much a kept-alive connection's first read of the next request takes.
constexpr std::size_t kFirstRead = 4096;
// The pause after a failed accept (descriptors or memory run out): retrying at
// once would spin, since the listener stays ready.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);

// Generic over the executor so that a loop's own connections run on the plain
// io_context executor: the type-erased one costs a copy on every operation.
template <class Executor>
class Session : public Connection, public std::enable_shared_from_this<Session<Executor>> {
public:
    using Socket = typename tcp::socket::template rebind_executor<Executor>::other;
    Session(Socket socket, Shared& shared, std::atomic<std::size_t>& busy_count)
        : stream_(std::move(socket)), shared_(shared), busy_count_(busy_count) {}
    ~Session() {
        shared_.forget_unknown(*this);
        shared_.release_body_bytes(held_);
        busy(false);
        release_slot(shared_);
    }

    void evict() override {
        asio::post(stream_.get_executor(), [self = shared_from_this()] { self->close(); });
    }

    void start() {
        busy(true);
        read_header();
    }

private:
    // Between requests only the idle time-out runs; the header time-out starts
    // with the next request's first byte.
    void next_request() {
        if (buffer_.size() > 0) return read_header();
        busy(false);
        stream_.expires_after(shared_.timeouts.idle);
        stream_.async_read_some(buffer_.prepare(kFirstRead),
                                [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                    self->buffer_.commit(n);
                                    if (ec) return self->close();
                                    self->busy(true);
                                    self->read_header();
                                });
    }

    void busy(bool now) {
        if (now == busy_) return;
        busy_ = now;
        if (now) busy_count_.fetch_add(1, std::memory_order_relaxed);
        else busy_count_.fetch_sub(1, std::memory_order_relaxed);
    }

    void read_header() {
        parser_.emplace();
        sink_.reset();
        request_ = HttpRequest{};
        body_unread_ = false;
        shared_.release_body_bytes(std::exchange(held_, 0));
        parser_->header_limit(shared_.limits.header);
        // The body's size is judged only once the header has been screened.
        // (Not boost::none: Beast 1.74 compares a length against it as if it were 0.)
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        stream_.expires_after(shared_.timeouts.header);
        http::async_read_header(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
    }

    void on_header(beast::error_code ec) {
        if (connection_gone(ec)) return close();
        // A request we refuse to read is still answered, then the connection ends.
        if (ec == http::error::header_limit) return refuse(HttpResponse::text(431, "header too large"));
        if (ec) return refuse(HttpResponse::text(400, "bad request"));
        auto& req = parser_->get();
        request_.method = std::string(req.method_string());
        request_.target = std::string(req.target());
        for (auto& field : req)
            request_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        // Two Host headers could name two different sites to two readers.
        if (req.count(http::field::host) > 1) return refuse(HttpResponse::text(400, "duplicate Host header"));

        if (shared_.screen) {
            std::optional<HttpResponse> early;
            try {
                early = shared_.screen(request_);
            } catch (const std::exception& e) {
                early = HttpResponse::text(500, e.what());
            }
            if (early) {
                if (!parser_->is_done()) return refuse(std::move(*early));
                bool keep_alive = req.keep_alive() && !early->close;
                return write(std::move(*early), keep_alive);
            }
        }
        if (parser_->is_done()) return respond(req.keep_alive(), std::move(req.body()));
        if (shared_.handler_reads_body) {
            body_unread_ = true;
            return respond(req.keep_alive(), {});
        }
        begin_body();
    }

    // For a handler that reads the body itself.
    void read_body_for_handler(std::function<void(bool)> done) {
        if (!body_unread_) return done(true);
        body_unread_ = false;
        body_done_ = std::move(done);
        begin_body();
    }

    void begin_body() {
        bool expects_continue = beast::iequals(parser_->get()[http::field::expect], "100-continue");
        if (shared_.discard_body) {
            sink_.emplace(std::move(*parser_));
        } else {
            auto length = parser_->content_length();
            if (length && *length > shared_.limits.body) return refuse(too_large());
            if (length && !hold(*length)) return refuse(busy_answer());
            parser_->body_limit(shared_.limits.body);
        }
        if (expects_continue) {
            stream_.expires_after(shared_.timeouts.body);
            asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                              [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                  if (ec) return self->close();
                                  self->read_body();
                              });
            return;
        }
        read_body();
    }

    // Piece by piece, so that the body time-out measures a pause, not the whole.
    void read_body() {
        stream_.expires_after(shared_.timeouts.body);
        auto done = [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_body_part(ec); };
        if (sink_) http::async_read_some(stream_, buffer_, *sink_, std::move(done));
        else http::async_read_some(stream_, buffer_, *parser_, std::move(done));
    }

    void on_body_part(beast::error_code ec) {
        if (ec == http::error::body_limit) return refuse(too_large());
        if (connection_gone(ec)) return close();
        if (ec)
            return refuse(shared_.limits.unreadable_body_too_large ? too_large()
                                                                   : HttpResponse::text(400, "bad request"));
        if (sink_) {
            if (!sink_->is_done()) return read_body();
            return respond(sink_->get().keep_alive(), {});
        }
        // A chunked body is held piece by piece.
        if (std::size_t size = parser_->get().body().size(); size > held_ && !hold(size - held_))
            return refuse(busy_answer());
        if (!parser_->is_done()) return read_body();
        if (body_done_) {
            request_.body = std::move(parser_->get().body());
            stream_.expires_never();
            return std::exchange(body_done_, nullptr)(true);
        }
        respond(parser_->get().keep_alive(), std::move(parser_->get().body()));
    }

    HttpResponse too_large() const { return HttpResponse::text(413, shared_.limits.body_too_large_text); }
    HttpResponse busy_answer() const {
        auto answer = HttpResponse::text(503, shared_.limits.busy_text);
        answer.headers.emplace_back("Retry-After", "1");
        return answer;
    }

    bool hold(std::uint64_t n) {
        if (shared_.limits.bodies_at_once == 0) return true;
        if (!shared_.hold_body_bytes(n)) return false;
        held_ += n;
        return true;
    }

    // A handler waiting for a body that will not come hears so; its
    // responder is spent, since the server answers (or is gone) by itself.
    void abandon_body() {
        if (!body_done_) return;
        ++generation_;
        std::exchange(body_done_, nullptr)(false);
    }

    // While the server drains, each answer is the connection's last.
    bool keeps_alive(bool asked) const { return asked && !shared_.draining.load(std::memory_order_relaxed); }

    void respond(bool keep_alive, std::string body) {
        request_.body = std::move(body);
        // The request is read; however long its answer takes, no time-out cuts it.
        stream_.expires_never();
        if (shared_.async_handler) return respond_later(keep_alive);
        HttpResponse response;
        try {
            response = shared_.handler(request_);
        } catch (const std::exception& e) {
            response = HttpResponse::text(500, e.what());
        }
        write(std::move(response), keeps_alive(keep_alive && !response.close));
    }

    class Responder;
    friend class Responder;

    void respond_later(bool keep_alive) {
        auto responder = std::make_shared<Responder>(shared_from_this(), ++generation_, keep_alive);
        try {
            shared_.async_handler(request_, responder);
        } catch (const std::exception& e) {
            responder->send(HttpResponse::text(500, e.what()));
        }
    }

    // A streamed answer: what is still to be written, in order.
    struct Piece {
        std::string bytes;
        std::function<void(bool)> written;
    };
    struct Streaming {
        bool chunked = false;
        bool bodyless = false;  // HEAD, 1xx, 204, 304: pieces are dropped
        bool keep_alive = false;
        bool ended = false;
        bool complete = true;
        bool writing = false;
        bool failed = false;
        std::deque<Piece> queue;
    };

    void stream_begin(unsigned status, std::vector<std::pair<std::string, std::string>> headers, bool keep_alive) {
        auto& s = streaming_.emplace();
        s.keep_alive = keeps_alive(keep_alive);
        s.bodyless = request_.method == "HEAD" || status < 200 || status == 204 || status == 304;
        bool has_length = false;
        std::string head = "HTTP/1.1 " + std::to_string(status) + " " +
                           std::string(http::obsolete_reason(http::int_to_status(status))) + "\r\n";
        for (auto& [name, value] : headers) {
            if (beast::iequals(name, "Connection") || beast::iequals(name, "Keep-Alive") ||
                beast::iequals(name, "Transfer-Encoding"))
                continue;
            has_length = has_length || beast::iequals(name, "Content-Length");
            head += name + ": " + value + "\r\n";
        }
        s.chunked = !has_length && !s.bodyless;
        if (s.chunked) head += "Transfer-Encoding: chunked\r\n";
        if (!keep_alive) head += "Connection: close\r\n";
        head += "\r\n";
        s.queue.push_back({std::move(head), nullptr});
        pump();
    }

    void stream_write(std::string piece, std::function<void(bool)> written) {
        // A piece that is not written is answered later, never from inside the call.
        auto answer = [&](bool ok) { asio::post(stream_.get_executor(), [written, ok] { written(ok); }); };
        if (!streaming_ || streaming_->ended || streaming_->failed) return answer(false);
        auto& s = *streaming_;
        // An empty chunk would end the answer.
        if (s.bodyless || piece.empty()) return answer(true);
        if (s.chunked) {
            char size[20];
            int n = std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            piece.insert(0, size, static_cast<std::size_t>(n));
            piece += "\r\n";
        }
        s.queue.push_back({std::move(piece), std::move(written)});
        pump();
    }

    void stream_end(bool complete) {
        if (!streaming_ || streaming_->ended) return;
        auto& s = *streaming_;
        s.ended = true;
        s.complete = complete;
        if (s.chunked && complete) s.queue.push_back({"0\r\n\r\n", nullptr});
        pump();
    }

    void pump() {
        auto& s = *streaming_;
        if (s.writing) return;
        if (s.failed || s.queue.empty()) {
            if (!s.ended && !s.failed) return;
            bool again = !s.failed && s.complete && s.keep_alive;
            streaming_.reset();
            return again ? next_request() : close();
        }
        s.writing = true;
        // A client that stops taking the answer is not waited for without end.
        stream_.expires_after(shared_.timeouts.idle);
        asio::async_write(stream_, asio::buffer(s.queue.front().bytes), PieceWritten{shared_from_this()});
    }

    // Queued pieces hold their writers' callbacks, which hold the responder,
    // which holds this session: when the loop is torn down with a write
    // pending, the queue is dropped so that the three do not keep each other.
    struct PieceWritten {
        std::shared_ptr<Session> self;
        PieceWritten(std::shared_ptr<Session> s) : self(std::move(s)) {}
        PieceWritten(PieceWritten&&) = default;
        ~PieceWritten() {
            if (self && self->streaming_) self->streaming_.reset();
        }
        void operator()(beast::error_code ec, std::size_t) {
            auto session = std::move(self);
            session->piece_written(ec);
        }
    };

    void piece_written(beast::error_code ec) {
        auto& s = *streaming_;
        auto written = std::move(s.queue.front().written);
        s.queue.pop_front();
        // Still marked as writing while the writer hears back, so that what it
        // does from there is only queued.
        if (ec) {
            s.failed = true;
            auto rest = std::move(s.queue);
            s.queue.clear();
            for (auto& piece : rest)
                if (piece.written) piece.written(false);
        }
        if (written) written(!ec);
        s.writing = false;
        pump();
    }

    std::optional<Streaming> streaming_;

    struct Outgoing {
        HttpResponse response;
        http::response<http::span_body<const char>> message;
        std::optional<http::response_serializer<http::span_body<const char>>> serializer;
    };

    // Answers, then closes without reading another request.
    void refuse(HttpResponse response) {
        abandon_body();
        write(std::move(response), false, true);
    }

    void write(HttpResponse response, bool keep_alive, bool linger = false) {
        if (response.prebuilt) return write_prebuilt(std::move(response), keep_alive && !linger);
        auto out = std::make_shared<Outgoing>();
        out->response = std::move(response);
        auto& msg = out->message;
        msg.result(out->response.status);
        msg.version(11);
        for (auto& [k, v] : out->response.headers) msg.set(k, v);
        const std::string& body = out->response.shared_body ? *out->response.shared_body : out->response.body;
        msg.body() = {body.data(), body.size()};
        msg.keep_alive(keep_alive);
        msg.prepare_payload();
        out->serializer.emplace(msg);
        stream_.expires_never();
        auto done = [self = shared_from_this(), out, keep_alive, linger](beast::error_code ec, std::size_t) {
            if (out->response.after_send) out->response.after_send();
            // A client that went away is simply forgotten.
            if (ec) return self->close();
            if (linger) return self->linger_close();
            if (!keep_alive) return self->close();
            self->next_request();
        };
        // The answer to HEAD is the header GET would get, Content-Length
        // included, and no body: a kept-alive client reads no more than that.
        if (request_.method == "HEAD") http::async_write_header(stream_, *out->serializer, std::move(done));
        else http::async_write(stream_, *out->serializer, std::move(done));
    }

    // An answer made in advance carries no Connection header; when this one
    // is the last it gets one, so that the client does not send another
    // request into a closing connection.
    void write_prebuilt(HttpResponse response, bool keep_alive) {
        auto answer = std::move(response.prebuilt);
        std::size_t header = std::min(response.prebuilt_header, answer->size());
        std::size_t size = request_.method == "HEAD" ? header : answer->size();
        // The header's last line break, before which "Connection: close" goes.
        std::size_t split = !keep_alive && header >= 2 ? header - 2 : size;
        static constexpr std::string_view kClose = "Connection: close\r\n";
        std::array<asio::const_buffer, 3> pieces = {
            asio::buffer(answer->data(), split),
            asio::buffer(kClose.data(), split < size ? kClose.size() : 0),
            asio::buffer(answer->data() + split, size - split),
        };
        stream_.expires_never();
        asio::async_write(stream_, pieces,
                          [self = shared_from_this(), answer, keep_alive, after_send = std::move(response.after_send)](
                              beast::error_code ec, std::size_t) {
                              if (after_send) after_send();
                              if (ec || !keep_alive) return self->close();
                              self->next_request();
                          });
    }

    void linger_close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        scratch_.resize(64 * 1024);
        stream_.expires_after(kLingerTime);
        drain();
    }

    void drain() {
        stream_.async_read_some(asio::buffer(scratch_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                    self->drained_ += n;
                                    if (ec || self->drained_ > kLingerBytes) return self->close();
                                    self->drain();
                                });
    }

    void close() {
        abandon_body();
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.close();
    }

    using std::enable_shared_from_this<Session>::shared_from_this;
    // Which request is being answered, so that a responder kept past its own
    // request's answer cannot touch the next one.
    std::uint64_t generation_ = 0;
    beast::basic_stream<tcp, Executor> stream_;
    Shared& shared_;
    std::atomic<std::size_t>& busy_count_;
    bool busy_ = false;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<http::request_parser<discard_body>> sink_;  // the parser once a body is to be dropped
    HttpRequest request_;
    std::vector<char> scratch_;
    std::size_t drained_ = 0;
    // With a handler that reads the body: the body is still to be read, and
    // who waits for it.
    bool body_unread_ = false;
    std::function<void(bool)> body_done_;
    std::uint64_t held_ = 0;  // body bytes counted against the server's bound
};

template <class Executor>
class Session<Executor>::Responder : public HttpResponder {
public:
    Responder(std::shared_ptr<Session> session, std::uint64_t generation, bool keep_alive)
        : session_(std::move(session)), generation_(generation), keep_alive_(keep_alive) {}
    // A request left without an answer ends its connection.
    ~Responder() override {
        if (!used_) run([](Session& s) { s.close(); });
    }

    void send(HttpResponse response) override {
        if (used_.exchange(true)) return;
        run([response = std::move(response), keep_alive = keep_alive_](Session& s) mutable {
            // A body left unread is not read: the client may still be sending it.
            if (s.body_unread_) return s.refuse(std::move(response));
            bool again = s.keeps_alive(keep_alive && !response.close);
            s.write(std::move(response), again);
        });
    }
    void begin(unsigned status, std::vector<std::pair<std::string, std::string>> headers) override {
        if (used_.exchange(true)) return;
        run([status, headers = std::move(headers), keep_alive = keep_alive_](Session& s) mutable {
            s.stream_begin(status, std::move(headers), keep_alive && !s.body_unread_);
        });
    }
    void read_body(std::function<void(bool)> done) override {
        run([done](Session& s) mutable { s.read_body_for_handler(std::move(done)); }, [done] { done(false); });
    }
    void vouch() override { session_->shared_.forget_unknown(*session_); }
    void write(std::string piece, std::function<void(bool)> written) override {
        run([piece = std::move(piece), written](Session& s) mutable { s.stream_write(std::move(piece), written); },
            [written] { written(false); });
    }
    void end(bool complete) override {
        run([complete](Session& s) { s.stream_end(complete); });
    }
    boost::asio::any_io_executor executor() const override { return session_->stream_.get_executor(); }

private:
    template <class Work>
    void run(Work work, std::function<void()> stale = nullptr) {
        asio::dispatch(session_->stream_.get_executor(),
                       [session = session_, generation = generation_, work = std::move(work), stale]() mutable {
                           if (session->generation_ == generation) work(*session);
                           else if (stale) stale();
                       });
    }

    std::shared_ptr<Session> session_;
    std::uint64_t generation_;
    bool keep_alive_;
    std::atomic<bool> used_ = false;
};

void accept_next(Shared& shared) {
    // Without a free slot the listener is resumed when a connection ends.
    if (shared.take_slot()) accept_with_slot(shared);
}

// Connections are accepted with close-on-exec set at once, so that a child
// started meanwhile by another thread never inherits one.
template <class Executor>
void accept_on(Shared& shared, Loop& loop, const Executor& executor) {
    Listener& listener = *shared.listener;
    listener.acceptor.async_wait(tcp::acceptor::wait_read, [&listener, &shared, &loop, executor](beast::error_code ec) {
        if (ec == asio::error::operation_aborted || !listener.acceptor.is_open()) return release_slot(shared);
        typename Session<Executor>::Socket socket(executor);
        if (!ec) {
            int fd = ::accept4(listener.acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            int error = errno;
            if (fd < 0 && (error == EAGAIN || error == EWOULDBLOCK || error == EINTR))
                return accept_on(shared, loop, executor);
            if (fd < 0) ec.assign(error, asio::error::get_system_category());
            else if (socket.assign(listener.protocol, fd, ec); ec) ::close(fd);
        }
        if (ec) {
            if (shared.accept_failed) shared.accept_failed(std::error_code(ec.value(), std::system_category()));
            // Only that one client gave up; anything else (no descriptors, no
            // memory) lasts a while, so wait before trying again.
            if (ec == asio::error::connection_aborted) return accept_with_slot(shared);
            listener.backoff.expires_after(kAcceptBackoff);
            listener.backoff.async_wait([&shared](beast::error_code ec) {
                if (ec) return release_slot(shared);
                accept_with_slot(shared);
            });
            return;
        }
        socket.set_option(tcp::no_delay(true), ec);
        // The slot taken for this accept now belongs to the connection, which
        // starts on its own loop's thread.
        auto session = std::make_shared<Session<Executor>>(std::move(socket), shared, loop.busy);
        shared.admit_unknown(session);
        asio::post(executor, [session] { session->start(); });
        accept_next(shared);
    });
}

void accept_with_slot(Shared& shared) {
    Loop& loop = *shared.loops[shared.next_loop++ % shared.loops.size()];
    // With one loop run by several threads, a connection's handlers are kept in
    // order by a strand of its own.
    if (shared.one_loop) accept_on(shared, loop, asio::make_strand(loop.io));
    else accept_on(shared, loop, loop.io.get_executor());
}

}  // namespace

struct HttpServer::Impl {
    Shared shared;
    std::vector<std::unique_ptr<Loop>> loops;
    std::unique_ptr<Listener> listener;
};

HttpServer::HttpServer(std::unique_ptr<Impl> impl, std::uint16_t port) : impl_(std::move(impl)), port_(port) {}

HttpServer::~HttpServer() { stop(); }

std::expected<std::unique_ptr<HttpServer>, HttpServer::StartError> HttpServer::start(std::uint16_t port,
                                                                                     unsigned threads,
                                                                                     HttpLimits limits,
                                                                                     Handler handler) {
    Options options;
    options.threads = threads;
    options.limits = std::move(limits);
    return start(port, std::move(options), std::move(handler));
}

std::expected<std::unique_ptr<HttpServer>, HttpServer::StartError> HttpServer::start(std::uint16_t port,
                                                                                     Options options, Handler handler) {
    auto impl = std::make_unique<Impl>();
    unsigned threads = std::max(options.threads, 1u);
    impl->shared.handler = std::move(handler);
    impl->shared.async_handler = std::move(options.async_handler);
    impl->shared.screen = std::move(options.screen);
    impl->shared.limits = std::move(options.limits);
    impl->shared.timeouts = options.timeouts;
    impl->shared.accept_failed = std::move(options.accept_failed);
    impl->shared.max_connections = std::max<std::size_t>(options.max_connections, 1);
    impl->shared.discard_body = options.discard_body;
    impl->shared.handler_reads_body = options.handler_reads_body && impl->shared.async_handler;
    if (options.reserved_connections > 0)
        impl->shared.unknown_cap =
            impl->shared.max_connections - std::min(options.reserved_connections, impl->shared.max_connections - 1);
    impl->shared.one_loop = options.blocking_handlers;
    if (options.blocking_handlers) impl->loops.push_back(std::make_unique<Loop>(static_cast<int>(threads)));
    else
        for (unsigned i = 0; i < threads; ++i) impl->loops.push_back(std::make_unique<Loop>(1));

    for (auto& loop : impl->loops) impl->shared.loops.push_back(loop.get());
    impl->listener = std::make_unique<Listener>(impl->loops.front()->io);
    impl->shared.listener = impl->listener.get();

    beast::error_code ec;
    auto& acceptor = impl->listener->acceptor;
    auto address = asio::ip::make_address(options.address, ec);
    if (ec) return std::unexpected(StartError{StartError::Kind::Bind, "invalid address " + options.address});
    tcp::endpoint endpoint(address, port);
    impl->listener->protocol = endpoint.protocol();
    // Close-on-exec from the start: children must not hold the port.
    int fd = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) ec.assign(errno, asio::error::get_system_category());
    else if (acceptor.assign(endpoint.protocol(), fd, ec); ec) ::close(fd);
    if (!ec) acceptor.non_blocking(true, ec);
    // On Linux this only lets a fixed port be bound again while connections of
    // an earlier run linger in TIME_WAIT; a port someone listens on stays taken.
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return std::unexpected(StartError{StartError::Kind::Bind, ec.message()});
    std::uint16_t bound = acceptor.local_endpoint().port();

    accept_next(impl->shared);
    unsigned per_loop = options.blocking_handlers ? threads : 1;
    for (auto& loop : impl->loops) {
        for (unsigned t = 0; t < per_loop; ++t) {
            try {
                loop->threads.emplace_back([io = &loop->io] { io->run(); });
            } catch (const std::system_error& e) {
                for (auto& other : impl->loops) {
                    other->io.stop();
                    for (auto& thread : other->threads)
                        if (thread.joinable()) thread.join();
                }
                return std::unexpected(StartError{StartError::Kind::SpawnThread, e.what()});
            }
        }
    }
    return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl), bound));
}

void HttpServer::stop_accepting() {
    impl_->shared.draining = true;
    asio::post(impl_->listener->io, [listener = impl_->listener.get()] {
        beast::error_code ignored;
        listener->acceptor.close(ignored);
    });
}

std::size_t HttpServer::busy_connections() const {
    std::size_t busy = 0;
    for (auto* loop : impl_->shared.loops) busy += loop->busy.load(std::memory_order_relaxed);
    return busy;
}

void HttpServer::stop() {
    if (!impl_) return;
    {
        // Connections that end from here on resume no loop.
        std::lock_guard guard(impl_->shared.slots_lock);
        impl_->shared.stopping = true;
    }
    asio::post(impl_->listener->io, [listener = impl_->listener.get()] {
        beast::error_code ignored;
        listener->acceptor.close(ignored);
    });
    for (auto& loop : impl_->loops) loop->io.stop();
    for (auto& loop : impl_->loops)
        for (auto& thread : loop->threads)
            if (thread.joinable()) thread.join();
}

}  // namespace kelvane
