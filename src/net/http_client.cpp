/*
 * Implements outgoing HTTP/1.1 on one Asio executor. A plain-HTTP request goes through an
 * Exchange: it takes an idle connection from the shared Pool or opens one, writes the request,
 * hands the head to the reader, then passes the body in 64 KiB pieces, starting each read only
 * after the reader calls more(). On success it returns a kept-alive connection to the Pool. HTTPS
 * goes only through fetch, where a TlsFetch opens its own verified connection, reads the whole
 * answer under a size cap and closes it; fetch over plain HTTP is built on send and gathers the
 * pieces into one answer.
 */
#include "net/http_client.hpp"

#include <utility>  // before Asio: Boost 1.74 needs it with g++ 12
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <charconv>

#include "base/base64.hpp"
#include "base/percent.hpp"
#include "net/tls_trust.hpp"

namespace kelvane {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

Result<HttpOrigin> HttpOrigin::parse(std::string_view url) {
    HttpOrigin origin;
    std::string_view rest;
    if (url.starts_with("http://")) rest = url.substr(7);
    else if (url.starts_with("https://")) {
        rest = url.substr(8);
        origin.tls = true;
        origin.port = 443;
    } else return fail("not an http:// or https:// address: " + std::string(url));
    auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    // Only the path is checked: a query or fragment there is refused, since base_path is prefixed
    // to every request target.
    if (path.find_first_of("?#") != std::string_view::npos) return fail("address with a query: " + std::string(url));
    // The last '@' ends the userinfo, so an '@' inside the password stays part of it; the userinfo
    // is kept percent-encoded.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        origin.userinfo = std::string(authority.substr(0, at));
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    // A colon followed by a ']' belongs to a bracketed IPv6 literal, not to a port: "[::1]" keeps
    // the default port while "[::1]:8080" takes 8080.
    if (auto colon = authority.rfind(':');
        colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        host = authority.substr(0, colon);
        auto port = authority.substr(colon + 1);
        unsigned value = 0;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // The whole text must be digits in 1..65535: an empty port, a trailing character or 0 is
        // refused.
        if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
            return fail("invalid port in " + std::string(url));
        origin.port = static_cast<std::uint16_t>(value);
    }
    // The brackets are stripped so the host is a plain address for resolving; host_header puts
    // them back.
    if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
    if (host.empty()) return fail("no host in " + std::string(url));
    origin.host = std::string(host);
    while (path.ends_with('/')) path.remove_suffix(1);
    origin.base_path = std::string(path);
    return origin;
}

std::string HttpOrigin::host_header() const {
    // A colon can only remain in a host that was an IPv6 literal. The port is left out when it is
    // the scheme's default: host "::1" with port 8080 over plain HTTP gives "[::1]:8080", with
    // port 80 just "[::1]".
    bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + (port == (tls ? 443 : 80) ? "" : ":" + std::to_string(port));
}

// Idle connections by origin, owned by the client and shared with its calls
// so that a call finishing after the client is gone simply closes.
struct HttpClient::Pool {
    asio::any_io_executor executor;
    Options options;
    std::map<std::string, std::vector<std::unique_ptr<beast::tcp_stream>>> idle;
    bool closed = false;

    // Keyed by host and port only; TLS connections never reach the pool, so the scheme is not
    // needed.
    static std::string key(const HttpOrigin& origin) { return origin.host + " " + std::to_string(origin.port); }

    // Idle connections are taken newest first, from the back of the list.
    std::unique_ptr<beast::tcp_stream> take(const HttpOrigin& origin) {
        auto it = idle.find(key(origin));
        if (it == idle.end() || it->second.empty()) return nullptr;
        auto stream = std::move(it->second.back());
        it->second.pop_back();
        return stream;
    }
    // Once the client is gone or the origin's list is full, the stream is not kept and is
    // destroyed with its unique_ptr.
    void give_back(const HttpOrigin& origin, std::unique_ptr<beast::tcp_stream> stream) {
        auto& list = idle[key(origin)];
        if (closed || list.size() >= options.idle_per_origin) return;
        list.push_back(std::move(stream));
    }
};

namespace {

constexpr std::size_t kPieceSize = 64 * 1024;

// The request is built once; an Exchange that retries on a new connection sends this same message
// again.
http::request<http::string_body> request_message(const HttpOrigin& origin, ClientRequest request) {
    http::request<http::string_body> message;
    message.method_string(request.method);
    message.target(origin.base_path + request.target);
    message.version(11);
    for (auto& [name, value] : request.headers) message.insert(name, value);
    // Host and Authorization are added only when the caller set none; the credentials are
    // percent-decoded before Base64 encoding.
    if (message.find(http::field::host) == message.end()) message.set(http::field::host, origin.host_header());
    if (!origin.userinfo.empty() && message.find(http::field::authorization) == message.end())
        message.set(http::field::authorization, "Basic " + base64_encode(percent_decode(origin.userinfo)));
    message.body() = std::move(request.body);
    // Content-Length is set for any body, and for POST or PUT even when empty (Content-Length: 0);
    // a GET without a body carries none.
    if (!message.body().empty() || request.method == "POST" || request.method == "PUT") message.prepare_payload();
    return message;
}

class Exchange : public HttpClient::Call, public std::enable_shared_from_this<Exchange> {
public:
    Exchange(std::shared_ptr<HttpClient::Pool> pool, HttpOrigin origin, ClientRequest request,
             HttpClient::Reader reader)
        : pool_(std::move(pool)),
          origin_(std::move(origin)),
          reader_(std::move(reader)),
          resolver_(pool_->executor),
          message_(request_message(origin_, std::move(request))) {}

    // A reused connection skips resolving and connecting; reused_ decides whether a send or read
    // failure earns one retry.
    void start() {
        stream_ = pool_->take(origin_);
        reused_ = stream_ != nullptr;
        if (stream_) return write();
        connect();
    }

private:
    void connect() {
        stream_ = std::make_unique<beast::tcp_stream>(pool_->executor);
        // The buffer may still hold bytes from a dropped connection; they must not be parsed as
        // part of the new answer.
        buffer_.clear();
        resolver_.async_resolve(
            origin_.host, std::to_string(origin_.port),
            [self = shared_from_this()](beast::error_code ec, tcp::resolver::results_type found) {
                if (self->cancelled_) return;
                if (ec) return self->fail_head("connect " + self->origin_.host + ": " + ec.message());
                // The connect time-out covers only the TCP connect; write() lifts it, so sending
                // and reading have no time-out here.
                self->stream_->expires_after(self->pool_->options.connect_timeout);
                self->stream_->async_connect(found, [self](beast::error_code ec, auto) {
                    if (self->cancelled_) return;
                    if (ec) return self->fail_head("connect " + self->origin_.host + ": " + ec.message());
                    beast::error_code ignored;
                    self->stream_->socket().set_option(tcp::no_delay(true), ignored);
                    self->write();
                });
            });
    }

public:
    // The flag is set at once, so every pending completion handler returns without calling the
    // reader; the close itself runs on the executor, where the stream is used.
    void cancel() override {
        if (cancelled_ || finished_) return;
        cancelled_ = true;
        // The connection is in an unknown state: it is closed, never reused.
        asio::dispatch(pool_->executor, [self = shared_from_this()] {
            if (self->stream_) self->stream_->close();
        });
    }

private:
    void write() {
        stream_->expires_never();
        http::async_write(*stream_, message_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (self->cancelled_) return;
            if (ec) return self->retry_or_fail("send", ec);
            self->read_head();
        });
    }

    void read_head() {
        parser_.emplace();
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        // An answer to HEAD has no body even with a Content-Length, so the parser is told not to
        // wait for one.
        if (message_.method() == http::verb::head) parser_->skip(true);
        http::async_read_header(
            *stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
                if (self->cancelled_) return;
                if (ec) return self->retry_or_fail("read", ec);
                auto& res = self->parser_->get();
                ClientHead head;
                head.status = res.result_int();
                for (auto& field : res)
                    head.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
                if (auto length = self->parser_->content_length()) head.content_length = *length;
                self->got_head_ = true;
                self->reader_.head(std::move(head));
                // The reader may cancel from inside head(), in which case no body is read.
                if (self->cancelled_) return;
                self->read_piece();
            });
    }

    void read_piece() {
        // The body is read straight into piece_: the parser's buffer body counts down its free
        // size, so the bytes received are the 64 KiB less what is left.
        if (parser_->is_done()) return finish({});
        auto& body = parser_->get().body();
        body.data = piece_;
        body.size = sizeof piece_;
        http::async_read_some(*stream_, buffer_, *parser_,
                              [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                  if (self->cancelled_) return;
                                  // need_buffer only means piece_ is full, which is an ordinary
                                  // end of a read.
                                  if (ec == http::error::need_buffer) ec = {};
                                  if (ec) return self->finish(fail("read " + self->origin_.host + ": " + ec.message()));
                                  std::size_t got = sizeof self->piece_ - self->parser_->get().body().size;
                                  // A read that fed the parser only framing, such as chunk sizes,
                                  // yields no body bytes and is simply repeated.
                                  if (got == 0) return self->read_piece();
                                  // The view points into piece_, which the next read overwrites,
                                  // so the reader must use or copy it before calling more();
                                  // more() goes back through the executor, so the next read never
                                  // nests inside the reader's call.
                                  self->reader_.piece(std::string_view(self->piece_, got), [self] {
                                      asio::dispatch(self->pool_->executor, [self] {
                                          if (!self->cancelled_) self->read_piece();
                                      });
                                  });
                              });
    }

    // A reused connection may have been closed by the other side while idle:
    // the request is then sent once more on a new one, if nothing came back.
    void retry_or_fail(const char* stage, beast::error_code ec) {
        // reused_ is cleared before reconnecting, so the request is sent again at most once.
        if (reused_ && !got_head_) {
            reused_ = false;
            return connect();
        }
        fail_head(std::string(stage) + " " + origin_.host + ": " + ec.message());
    }

    // A failure before the head is reported only through head(); done() is not called after it.
    void fail_head(std::string text) {
        finished_ = true;
        reader_.head(fail(std::move(text)));
    }

    void finish(Result<void> result) {
        finished_ = true;
        // Only an answer read to its end on a keep-alive connection puts the stream back; a failed
        // or closing one is destroyed with the exchange.
        if (result && parser_->keep_alive() && stream_) pool_->give_back(origin_, std::move(stream_));
        reader_.done(std::move(result));
    }

private:
    std::shared_ptr<HttpClient::Pool> pool_;
    HttpOrigin origin_;
    HttpClient::Reader reader_;
    tcp::resolver resolver_;
    http::request<http::string_body> message_;
    std::unique_ptr<beast::tcp_stream> stream_;
    beast::flat_buffer buffer_;
    std::optional<http::response_parser<http::buffer_body>> parser_;
    char piece_[kPieceSize];
    bool reused_ = false;
    bool got_head_ = false;
    bool cancelled_ = false;
    bool finished_ = false;
};

// One exchange over TLS, its answer read whole; the connection is not kept.
class TlsFetch : public std::enable_shared_from_this<TlsFetch> {
public:
    // The answer is capped at max_body bytes and its header at 64 KiB.
    TlsFetch(asio::any_io_executor executor, TlsTrust& trust, HttpOrigin origin, ClientRequest request,
             std::size_t max_body, std::chrono::milliseconds timeout, std::function<void(Result<ClientAnswer>)> done)
        : origin_(std::move(origin)),
          resolver_(executor),
          stream_(executor, trust.context()),
          message_(request_message(origin_, std::move(request))),
          timeout_(timeout),
          done_(std::move(done)) {
        parser_.body_limit(max_body);
        parser_.header_limit(64 * 1024);
    }

    void start() {
        beast::error_code not_an_address;
        // Only a host that does not parse as an IP address is sent by SNI.
        asio::ip::make_address(origin_.host, not_an_address);
        // Names go by SNI; an address literal is not a name (RFC 6066).
        if (not_an_address && !SSL_set_tlsext_host_name(stream_.native_handle(), origin_.host.c_str()))
            return finish(fail("connect " + origin_.host + ": cannot name the host"));
        stream_.set_verify_mode(asio::ssl::verify_peer);
        stream_.set_verify_callback(asio::ssl::host_name_verification(origin_.host));
        // This one expiry, set before resolving and never renewed, bounds the whole exchange:
        // resolve, connect, handshake, send and read.
        beast::get_lowest_layer(stream_).expires_after(timeout_);
        resolver_.async_resolve(
            origin_.host, std::to_string(origin_.port),
            [self = shared_from_this()](beast::error_code ec, tcp::resolver::results_type found) {
                if (ec) return self->fault("connect", ec);
                beast::get_lowest_layer(self->stream_).async_connect(found, [self](beast::error_code ec, auto) {
                    if (ec) return self->fault("connect", ec);
                    self->stream_.async_handshake(asio::ssl::stream_base::client, [self](beast::error_code ec) {
                        if (ec) return self->fault("connect", ec);
                        self->send();
                    });
                });
            });
    }

private:
    void send() {
        http::async_write(stream_, message_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->fault("send", ec);
            http::async_read_header(self->stream_, self->buffer_, self->parser_,
                                    [self](beast::error_code ec, std::size_t) {
                                        if (ec) return self->fault("read", ec);
                                        self->read_body();
                                    });
        });
    }

    void read_body() {
        http::async_read(stream_, buffer_, parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            // A chunked body passing the cap is seen here, after the header has been read.
            if (ec == http::error::body_limit) return self->finish(fail("answer too large"));
            if (ec) return self->fault("read", ec);
            auto& res = self->parser_.get();
            ClientAnswer answer;
            answer.head.status = res.result_int();
            for (auto& field : res)
                answer.head.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
            if (auto length = self->parser_.content_length()) answer.head.content_length = *length;
            answer.body = std::move(res.body());
            self->finish(std::move(answer));
        });
    }

    void fault(const char* stage, beast::error_code ec) {
        // A length over the cap is seen with the header, a chunked body's once it passes it.
        if (ec == http::error::body_limit) return finish(fail("answer too large"));
        finish(fail(std::string(stage) + " " + origin_.host + ": " + ec.message()));
    }

    // The socket is closed before done_ runs, whatever the outcome, since TLS connections are
    // never pooled.
    void finish(Result<ClientAnswer> answer) {
        beast::error_code ignored;
        beast::get_lowest_layer(stream_).socket().close(ignored);
        done_(std::move(answer));
    }

    HttpOrigin origin_;
    tcp::resolver resolver_;
    beast::ssl_stream<beast::tcp_stream> stream_;
    http::request<http::string_body> message_;
    beast::flat_buffer buffer_;
    http::response_parser<http::string_body> parser_;
    std::chrono::milliseconds timeout_;
    std::function<void(Result<ClientAnswer>)> done_;
};

}  // namespace

HttpClient::HttpClient(asio::any_io_executor executor, Options options) : pool_(std::make_shared<Pool>()) {
    pool_->executor = std::move(executor);
    pool_->options = options;
}

// Calls still running keep the pool alive through their own pointer; with closed set they drop
// their connection instead of returning it.
HttpClient::~HttpClient() {
    pool_->closed = true;
    pool_->idle.clear();
}

std::shared_ptr<HttpClient::Call> HttpClient::send(const HttpOrigin& origin, ClientRequest request, Reader reader) {
    if (origin.tls) {
        // The failure is posted, so head() never runs inside send(); the returned call has nothing
        // to cancel.
        asio::post(pool_->executor, [head = std::move(reader.head), host = origin.host] {
            head(fail("connect " + host + ": HTTPS answers are fetched whole, not streamed"));
        });
        struct Ended : Call {
            void cancel() override {}
        };
        return std::make_shared<Ended>();
    }
    auto exchange = std::make_shared<Exchange>(pool_, origin, std::move(request), std::move(reader));
    exchange->start();
    return exchange;
}

void HttpClient::fetch(const HttpOrigin& origin, ClientRequest request, std::size_t max_body,
                       std::function<void(Result<ClientAnswer>)> done) {
    if (origin.tls) {
        // Here done() is called at once, before fetch returns.
        if (!pool_->options.trust)
            return done(fail("connect " + origin.host + ": no certificate authorities to check it"));
        // The time-out covers the whole exchange: these answers are small.
        std::make_shared<TlsFetch>(pool_->executor, *pool_->options.trust, origin, std::move(request), max_body,
                                   pool_->options.connect_timeout, std::move(done))
            ->start();
        return;
    }
    // The answer and a holder for the call are shared by the three reader callbacks. The holder
    // lets the piece callback cancel the exchange, and resetting it on each ending breaks the loop
    // of exchange, reader, holder and exchange.
    auto answer = std::make_shared<ClientAnswer>();
    auto call = std::make_shared<std::shared_ptr<Call>>();
    Reader reader;
    reader.head = [answer, done, call](Result<ClientHead> head) {
        if (!head) {
            call->reset();
            return done(fail(head.error()));
        }
        answer->head = std::move(*head);
    };
    reader.piece = [answer, done, max_body, call](std::string_view piece, std::function<void()> more) {
        // E.g. with max_body 100, 80 bytes held and a 30-byte piece, 110 exceeds the cap: the
        // exchange is cancelled, so its connection is not reused, and done() gets the failure;
        // more() is not called.
        if (answer->body.size() + piece.size() > max_body) {
            if (*call) (*call)->cancel();
            call->reset();
            return done(fail("answer too large"));
        }
        answer->body.append(piece);
        more();
    };
    // A status such as 404 is not a failure here: it reaches done() in the answer's head.
    reader.done = [answer, done, call](Result<void> result) {
        call->reset();
        if (!result) return done(fail(result.error()));
        done(std::move(*answer));
    };
    *call = send(origin, std::move(request), std::move(reader));
}

}  // namespace kelvane
