#include "lib/http_server.hpp"

#include <utility>  // before Asio: Boost 1.74 needs it with g++ 12
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <strings.h>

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
    return HttpResponse{status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(body)};
}

struct HttpServer::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::vector<std::thread> threads;
    Handler handler;
    HttpLimits limits;
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, HttpServer::Impl& server) : socket_(std::move(socket)), server_(server) {}

    void read() {
        parser_.emplace();
        parser_->body_limit(server_.limits.body);
        parser_->header_limit(server_.limits.header);
        http::async_read(socket_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

private:
    void on_read(beast::error_code ec) {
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
        try {
            response = server_.handler(request);
        } catch (const std::exception& e) {
            response = HttpResponse::text(500, e.what());
        }
        keep_alive = keep_alive && !response.close;
        write(std::move(response), keep_alive);
    }

    void write(HttpResponse response, bool keep_alive) {
        auto res = std::make_shared<http::response<http::string_body>>();
        res->result(response.status);
        res->version(11);
        for (auto& [k, v] : response.headers) res->set(k, v);
        res->body() = std::move(response.body);
        res->keep_alive(keep_alive);
        res->prepare_payload();
        http::async_write(socket_, *res, [self = shared_from_this(), res, keep_alive,
                                          after = std::move(response.after_send)](beast::error_code ec, std::size_t) {
            if (after) after();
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
    HttpServer::Impl& server_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
};

void accept_next(HttpServer::Impl& server) {
    server.acceptor.async_accept([&server](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !server.acceptor.is_open()) return;
        if (!ec) {
            socket.set_option(tcp::no_delay(true), ec);
            std::make_shared<Session>(std::move(socket), server)->read();
        }
        accept_next(server);
    });
}

}  // namespace

HttpServer::HttpServer(std::unique_ptr<Impl> impl, std::uint16_t port) : impl_(std::move(impl)), port_(port) {}

HttpServer::~HttpServer() { stop(); }

std::expected<std::unique_ptr<HttpServer>, HttpServer::StartError> HttpServer::start(std::uint16_t port,
                                                                                     unsigned threads,
                                                                                     HttpLimits limits,
                                                                                     Handler handler) {
    auto impl = std::make_unique<Impl>();
    impl->handler = std::move(handler);
    impl->limits = limits;
    beast::error_code ec;
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    impl->acceptor.open(endpoint.protocol(), ec);
    if (!ec) impl->acceptor.bind(endpoint, ec);
    if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return std::unexpected(StartError{StartError::Kind::Bind, ec.message()});
    std::uint16_t bound = impl->acceptor.local_endpoint().port();
    accept_next(*impl);
    for (unsigned i = 0; i < threads; ++i) {
        try {
            impl->threads.emplace_back([io = &impl->io] { io->run(); });
        } catch (const std::system_error& e) {
            impl->io.stop();
            for (auto& t : impl->threads) t.join();
            return std::unexpected(StartError{StartError::Kind::SpawnThread, e.what()});
        }
    }
    return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl), bound));
}

void HttpServer::stop() {
    if (!impl_ || impl_->threads.empty()) return;
    asio::post(impl_->io, [impl = impl_.get()] {
        beast::error_code ignored;
        impl->acceptor.close(ignored);
    });
    impl_->io.stop();
    for (auto& t : impl_->threads)
        if (t.joinable()) t.join();
    impl_->threads.clear();
}

}  // namespace kelvane
