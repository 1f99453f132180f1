#pragma once
// A loopback HTTP client that sends bytes exactly as given, so that tests can
// leave out or repeat headers an ordinary client always writes once.
#include <utility>  // before Asio: Boost 1.74 needs it with g++ 12
#include <boost/asio.hpp>
#include <sys/socket.h>
#include <sys/time.h>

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
    answer.status = std::stoi(data.substr(9, 3));
    answer.head = data.substr(0, end);
    answer.body = data.substr(end + 4);
    std::string lower;
    for (char c : answer.head) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
        auto length = std::stoul(lower.substr(at + 17));
        if (answer.body.size() > length) answer.body.resize(length);
    }
    return answer;
}

inline void set_receive_timeout(boost::asio::ip::tcp::socket& socket, int seconds) {
    timeval tv{seconds, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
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

}  // namespace kelvane::testing
