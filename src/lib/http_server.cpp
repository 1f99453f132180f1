#include "lib/http_server.hpp"

#include <utility>  // before Asio: Boost 1.74 needs it with g++ 12
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

namespace kelvane {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Names are compared without regard to case, so "content-type" finds "Content-Type"; the returned
// views point into headers and last only as long as this request.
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

// Each worker runs its own event loop and accepts on its own handle of the one
// shared listening socket, so a connection stays on the thread that took it.
struct Worker {
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    std::thread thread;
};

struct Shared {
    HttpServer::Handler handler;
    HttpLimits limits;
};

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, const Shared& shared) : socket_(std::move(socket)), shared_(shared) {}

    void read() {
        // A fresh parser for each request, since a Beast request parser handles one message only.
        // buffer_ persists, so bytes already read past the previous request are kept.
        parser_.emplace();
        parser_->body_limit(shared_.limits.body);
        parser_->header_limit(shared_.limits.header);
        http::async_read(socket_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

private:
    void on_read(beast::error_code ec) {
        // A peer that closed or reset the connection, or a cancelled read, ends the session
        // without an answer.
        if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
            ec == asio::error::operation_aborted)
            return close();
        if (ec) {
            // A request we refuse to read is still answered, then the connection ends.
            unsigned status = ec == http::error::body_limit     ? 413
                              : ec == http::error::header_limit ? 431
                                                                : 400;
            const char* text = status == 413 ? "payload too large" : status == 431 ? "header too large" : "bad request";
            return write(HttpResponse::text(status, text), false);
        }
        auto& req = parser_->get();
        HttpRequest request;
        request.method = std::string(req.method_string());
        request.target = std::string(req.target());
        for (auto& field : req) request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        request.body = std::move(req.body());
        bool keep_alive = req.keep_alive();
        HttpResponse response;
        // A handler that throws is answered with 500 and the exception's message, and the session
        // carries on writing that answer.
        try {
            response = shared_.handler(request);
        } catch (const std::exception& e) {
            response = HttpResponse::text(500, e.what());
        }
        // The connection stays open only when the client asked for it and the handler did not set
        // close.
        keep_alive = keep_alive && !response.close;
        write(std::move(response), keep_alive);
    }

    struct Outgoing {
        HttpResponse response;
        http::response<http::span_body<const char>> message;
    };

    void write(HttpResponse response, bool keep_alive) {
        // The response and the message whose span body points into it live together in one shared
        // object held by the completion handler, so the body bytes outlive the asynchronous write.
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
        http::async_write(socket_, msg, [self = shared_from_this(), out, keep_alive](beast::error_code ec, std::size_t) {
            // after_send runs once the write completes, whether or not it succeeded.
            if (out->response.after_send) out->response.after_send();
            // A client that went away is simply forgotten.
            if (ec || !keep_alive) return self->close();
            self->read();
        });
    }

    void close() {
        beast::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        socket_.close(ignored);
    }

    tcp::socket socket_;
    const Shared& shared_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
};

void accept_next(Worker& worker, const Shared& shared) {
    worker.acceptor.async_accept([&worker, &shared](beast::error_code ec, tcp::socket socket) {
        // Closing the acceptor in stop aborts the pending accept and ends this chain; any other
        // accept error skips that connection and arms the next accept.
        if (ec == asio::error::operation_aborted || !worker.acceptor.is_open()) return;
        if (!ec) {
            // Turns off send coalescing so that small responses are not held back; the outcome of
            // setting the option does not stop the session.
            socket.set_option(tcp::no_delay(true), ec);
            std::make_shared<Session>(std::move(socket), shared)->read();
        }
        accept_next(worker, shared);
    });
}

}  // namespace

struct HttpServer::Impl {
    Shared shared;
    std::vector<std::unique_ptr<Worker>> workers;
};

HttpServer::HttpServer(std::unique_ptr<Impl> impl, std::uint16_t port) : impl_(std::move(impl)), port_(port) {}

HttpServer::~HttpServer() { stop(); }

std::expected<std::unique_ptr<HttpServer>, HttpServer::StartError> HttpServer::start(std::uint16_t port,
                                                                                     unsigned threads,
                                                                                     HttpLimits limits,
                                                                                     Handler handler) {
    auto impl = std::make_unique<Impl>();
    impl->shared = {std::move(handler), limits};
    // A thread count of 0 still creates one worker.
    for (unsigned i = 0; i < std::max(threads, 1u); ++i) impl->workers.push_back(std::make_unique<Worker>());

    beast::error_code ec;
    auto& first = impl->workers.front()->acceptor;
    // Only the loopback address is bound. With port 0 the system picks a port, which
    // local_endpoint reports and the server keeps as its port.
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    first.open(endpoint.protocol(), ec);
    if (!ec) first.bind(endpoint, ec);
    if (!ec) first.listen(asio::socket_base::max_listen_connections, ec);
    // Non-blocking mode is set before the descriptor is duplicated; the flag belongs to the shared
    // open socket, so every worker's descriptor has it.
    if (!ec) first.non_blocking(true, ec);
    if (ec) return std::unexpected(StartError{StartError::Kind::Bind, ec.message()});
    std::uint16_t bound = first.local_endpoint().port();
    for (std::size_t i = 1; i < impl->workers.size(); ++i) {
        // Each further worker gets its own descriptor for the same listening socket, so all
        // workers accept from one port.
        int fd = ::dup(first.native_handle());
        if (fd < 0) return std::unexpected(StartError{StartError::Kind::Bind, std::strerror(errno)});
        impl->workers[i]->acceptor.assign(endpoint.protocol(), fd, ec);
        if (ec) return std::unexpected(StartError{StartError::Kind::Bind, ec.message()});
    }

    for (auto& w : impl->workers) {
        accept_next(*w, impl->shared);
        try {
            w->thread = std::thread([io = &w->io] { io->run(); });
        } catch (const std::system_error& e) {
            // If a thread cannot be created, every loop is stopped and each started thread is
            // joined before the error is returned.
            for (auto& other : impl->workers) {
                other->io.stop();
                if (other->thread.joinable()) other->thread.join();
            }
            return std::unexpected(StartError{StartError::Kind::SpawnThread, e.what()});
        }
    }
    return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl), bound));
}

void HttpServer::stop() {
    if (!impl_) return;
    for (auto& w : impl_->workers) {
        // The acceptor is closed through post, on its own loop's thread, rather than from the
        // caller's thread.
        asio::post(w->io, [w = w.get()] {
            beast::error_code ignored;
            w->acceptor.close(ignored);
        });
        w->io.stop();
    }
    // A thread that has already been joined is no longer joinable, so a second stop, such as the
    // destructor's after an explicit call, skips it.
    for (auto& w : impl_->workers)
        if (w->thread.joinable()) w->thread.join();
}

}  // namespace kelvane
