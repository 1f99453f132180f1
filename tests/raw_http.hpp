#pragma once
// A loopback HTTP client that sends bytes exactly as given, so that tests can
// leave out or repeat headers an ordinary client always writes once.
#include <utility>  // before Asio: Boost 1.74 needs it with g++ 12
#include <boost/asio.hpp>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::testing {

struct RawAnswer {
    int status = 0;  // 0: no answer
    std::string head;
    std::string body;
    bool got_continue = false;  // a "100 Continue" came first
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// A request with exactly these headers, then Content-Length (unless one was
// given or the body is chunked) and Connection: close.
inline std::string request_bytes(std::string_view method, std::string_view target, const Headers& headers,
                                 std::string_view body) {
    std::string out = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
    bool framed = false;
    for (auto& [name, value] : headers) {
        out += name + ": " + value + "\r\n";
        std::string lower;
        for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "content-length" || lower == "transfer-encoding") framed = true;
    }
    if (!framed) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += body;
    return out;
}

namespace detail {

inline RawAnswer parse_answer(std::string data) {
    RawAnswer answer;
    // Interim "100 Continue" answers come before the real one.
    while (data.starts_with("HTTP/1.1 100")) {
        auto end = data.find("\r\n\r\n");
        if (end == std::string::npos) return answer;
        answer.got_continue = true;
        data.erase(0, end + 4);
    }
    auto end = data.find("\r\n\r\n");
    if (end == std::string::npos || data.size() < 12) return answer;
    answer.head = data.substr(0, end);
    // Anything else where an answer should start (the rest of an earlier
    // answer's body, say) leaves the status 0.
    if (!data.starts_with("HTTP/1.")) return answer;
    std::from_chars(data.data() + 9, data.data() + 12, answer.status);
    answer.body = data.substr(end + 4);
    std::string lower;
    for (char c : answer.head) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
        auto length = std::stoul(lower.substr(at + 17));
        if (answer.body.size() > length) answer.body.resize(length);
    }
    return answer;
}

inline void set_receive_timeout_ms(boost::asio::ip::tcp::socket& socket, long milliseconds) {
    timeval tv{milliseconds / 1000, (milliseconds % 1000) * 1000};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

inline void set_receive_timeout(boost::asio::ip::tcp::socket& socket, int seconds) {
    set_receive_timeout_ms(socket, seconds * 1000L);
}

// Plain recv, not Asio's: Asio waits again when a receive time-out expires.
// Stops at the end of the stream, an error or the time-out; false if it ended
// without the peer closing.
inline bool read_until_closed(boost::asio::ip::tcp::socket& socket, std::string& data) {
    char chunk[65536];
    for (;;) {
        ssize_t n = ::recv(socket.native_handle(), chunk, sizeof chunk, 0);
        if (n == 0) return true;
        if (n < 0) return false;
        data.append(chunk, static_cast<std::size_t>(n));
    }
}

// Reads until `data` holds a whole header block.
inline bool read_head(boost::asio::ip::tcp::socket& socket, std::string& data) {
    char chunk[65536];
    while (data.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(socket.native_handle(), chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        data.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace detail

// Connects, writes `bytes`, half-closes and reads until the server closes.
inline RawAnswer raw_exchange(std::uint16_t port, std::string_view bytes, int timeout_seconds = 60) {
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect({asio::ip::make_address_v4("127.0.0.1"), port}, ec);
    if (ec) return {};
    detail::set_receive_timeout(socket, timeout_seconds);
    asio::write(socket, asio::buffer(bytes.data(), bytes.size()), ec);
    // A refused request may be answered before all of it was written; read anyway.
    socket.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    std::string data;
    detail::read_until_closed(socket, data);
    return detail::parse_answer(std::move(data));
}

// Sends the header first and the body only after "100 Continue" came; answers
// what the server said. Without a 100 the body is never sent.
inline RawAnswer raw_exchange_expecting_continue(std::uint16_t port, std::string_view head, std::string_view body) {
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect({asio::ip::make_address_v4("127.0.0.1"), port}, ec);
    if (ec) return {};
    detail::set_receive_timeout(socket, 10);
    asio::write(socket, asio::buffer(head.data(), head.size()), ec);
    std::string data;
    if (!detail::read_head(socket, data)) return detail::parse_answer(std::move(data));
    if (data.starts_with("HTTP/1.1 100")) asio::write(socket, asio::buffer(body.data(), body.size()), ec);
    socket.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    detail::read_until_closed(socket, data);
    return detail::parse_answer(std::move(data));
}

// One connection kept open across several exchanges (keep-alive), reading
// each answer by its Content-Length rather than until the server closes.
class RawConnection {
public:
    explicit RawConnection(std::uint16_t port, int timeout_seconds = 10) : socket_(io_) {
        boost::system::error_code ec;
        socket_.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port}, ec);
        connected_ = !ec;
        if (connected_) detail::set_receive_timeout(socket_, timeout_seconds);
    }
    bool connected() const { return connected_; }
    void set_timeout_ms(long milliseconds) { detail::set_receive_timeout_ms(socket_, milliseconds); }

    bool send(std::string_view bytes) {
        boost::system::error_code ec;
        boost::asio::write(socket_, boost::asio::buffer(bytes.data(), bytes.size()), ec);
        return !ec;
    }

    // The next answer; with `head_only` (an answer to HEAD) no body is read,
    // whatever its Content-Length says. Status 0: none came.
    RawAnswer read_answer(bool head_only = false) {
        if (!detail::read_head(socket_, pending_)) return {};
        auto end = pending_.find("\r\n\r\n") + 4;
        RawAnswer answer = detail::parse_answer(pending_.substr(0, end));
        pending_.erase(0, end);
        if (answer.status == 0 || head_only) return answer;
        std::string lower;
        for (char c : answer.head) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::size_t length = 0;
        if (auto at = lower.find("\r\ncontent-length:"); at != std::string::npos)
            length = std::stoul(lower.substr(at + 17));
        char chunk[65536];
        while (pending_.size() < length) {
            ssize_t n = ::recv(socket_.native_handle(), chunk, sizeof chunk, 0);
            if (n <= 0) return {};
            pending_.append(chunk, static_cast<std::size_t>(n));
        }
        answer.body = pending_.substr(0, length);
        pending_.erase(0, length);
        return answer;
    }

    // True when the server closes the connection before the receive time-out,
    // having sent nothing more (bytes that did come are kept in `extra`).
    bool closed_by_server() {
        bool closed = detail::read_until_closed(socket_, extra);
        return closed && extra.empty() && pending_.empty();
    }

    // Nothing arrives within the receive time-out, and the connection stays open.
    bool silent() {
        char byte;
        ssize_t n = ::recv(socket_.native_handle(), &byte, 1, 0);
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }

    void close() {
        boost::system::error_code ec;
        socket_.close(ec);
    }

    std::string extra;

private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    bool connected_ = false;
    std::string pending_;
};

// A request with exactly these headers and nothing added: no framing, and the
// connection kept open.
inline std::string keep_alive_request(std::string_view method, std::string_view target, const Headers& headers,
                                      std::string_view body = "") {
    std::string out = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
    for (auto& [name, value] : headers) out += name + ": " + value + "\r\n";
    out += "\r\n";
    out += body;
    return out;
}

}  // namespace kelvane::testing
