// The agent endpoint's forwarded round trip against a plain loopback echo
// served by the same HTTP server in the same run: latency (median, p99) with
// one client, then throughput and latency with eight concurrent clients.
//   mcp_bench [REQUESTS_PER_CLIENT]
// With --serve it measures nothing: it prints "ports echo=N standin=M" and
// serves both until its standard input closes, for clients of its own (the
// application bench, app.mjs) to measure the two beside the real window.
//   mcp_bench --serve
#include <utility>  // before Asio: Boost 1.74 needs it with g++ 12
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <iostream>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/command_surface.hpp"
#include "net/http_server.hpp"
#include "headless_shell.hpp"
#include "mcp/mcp.hpp"

using namespace kelvane;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Clock = std::chrono::steady_clock;

namespace {

// The web view's part, without a web view: one "main" thread runs queued work
// in order, as the toolkit's event loop does. An event to the main window is
// answered at once by a stand-in page that calls mcp_reply through the command
// surface with JSON text, as the real bridge does.
class BenchShell : public bench::HeadlessShell {
public:
    explicit BenchShell(const CommandSurface& commands) : commands_(commands), main_([this] { loop(); }) {}
    ~BenchShell() override {
        {
            std::lock_guard g(lock_);
            done_ = true;
        }
        wake_.notify_all();
        main_.join();
    }

    bool has_window_impl(std::string_view label) const override { return label == kMainWindow; }
    void emit_impl(std::string_view, std::string_view event, std::string_view payload_json) override {
        if (event != kMcpRequestEvent) return;
        run_on_main([this, payload = std::string(payload_json)] {
            auto request = Json::parse(payload);
            Json args = {{"requestId", request["requestId"]},
                         {"result", {{"content", {{{"type", "text"}, {"text", "pong"}}}}}}};
            commands_.call(kMainWindow, "mcp_reply", args, [](Result<std::string> r) {
                if (!r) std::fprintf(stderr, "mcp_reply: %s\n", r.error().c_str());
            });
        });
    }
    void run_on_main_impl(std::function<void()> work) override {
        {
            std::lock_guard g(lock_);
            queue_.push_back(std::move(work));
        }
        wake_.notify_one();
    }

private:
    void loop() {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock g(lock_);
                wake_.wait(g, [&] { return done_ || !queue_.empty(); });
                if (queue_.empty()) return;
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            work();
        }
    }

    const CommandSurface& commands_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool done_ = false;
    std::thread main_;
};

const std::string kMessage =
    R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_sites","arguments":{}}})";

// One keep-alive connection; answers each round trip's duration.
class Client {
public:
    explicit Client(std::uint16_t port) : socket_(io_) {
        socket_.connect({asio::ip::make_address_v4("127.0.0.1"), port});
        socket_.set_option(asio::ip::tcp::no_delay(true));
        request_.method(http::verb::post);
        request_.target("/mcp");
        request_.version(11);
        request_.set(http::field::host, "127.0.0.1:" + std::to_string(port));
        request_.set(http::field::content_type, "application/json");
        request_.body() = kMessage;
        request_.prepare_payload();
    }
    std::chrono::nanoseconds round_trip() {
        auto start = Clock::now();
        http::write(socket_, request_);
        http::response<http::string_body> response;
        http::read(socket_, buffer_, response);
        auto took = Clock::now() - start;
        if (response.result_int() != 200) throw std::runtime_error("answered " + std::to_string(response.result_int()));
        return took;
    }

private:
    asio::io_context io_;
    asio::ip::tcp::socket socket_;
    beast::flat_buffer buffer_;
    http::request<http::string_body> request_;
};

struct Figures {
    double median_ms, p99_ms, per_second;
};

Figures run(std::uint16_t port, unsigned clients, unsigned per_client) {
    std::vector<std::vector<std::chrono::nanoseconds>> times(clients);
    std::vector<std::thread> threads;
    auto start = Clock::now();
    for (unsigned c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            Client client(port);
            for (unsigned i = 0; i < per_client / 10; ++i) client.round_trip();  // warm-up
            times[c].reserve(per_client);
            for (unsigned i = 0; i < per_client; ++i) times[c].push_back(client.round_trip());
        });
    for (auto& t : threads) t.join();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<std::chrono::nanoseconds> all;
    for (auto& t : times) all.insert(all.end(), t.begin(), t.end());
    std::sort(all.begin(), all.end());
    auto ms = [](std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); };
    double total = clients * (per_client + per_client / 10);
    return {ms(all[all.size() / 2]), ms(all[all.size() * 99 / 100]), total / seconds};
}

}  // namespace

int main(int argc, char** argv) {
    bool serve = argc > 1 && std::string_view(argv[1]) == "--serve";
    unsigned per_client = argc > 1 && !serve ? static_cast<unsigned>(std::stoul(argv[1])) : 4000;

    CommandSurface commands;
    std::shared_ptr<Mcp> mcp;
    register_mcp_commands(commands, mcp);
    BenchShell shell(commands);
    auto started = Mcp::start(shell);
    if (!started) {
        std::fprintf(stderr, "%s\n", started.error().c_str());
        return 1;
    }
    mcp = *started;
    mcp->set_enabled(true);

    // The baseline: the same server, configured as the endpoint is, answering
    // the body straight back.
    HttpServer::Options options;
    options.threads = Mcp::kWorkers;
    options.limits.body = Mcp::kBodyLimit;
    options.blocking_handlers = true;
    auto echo = HttpServer::start(0, options, [](const HttpRequest& request) {
        HttpResponse response;
        response.headers = {{"Content-Type", "application/json"}};
        response.body = request.body;
        return response;
    });
    if (!echo) {
        std::fprintf(stderr, "echo server: %s\n", echo.error().reason.c_str());
        return 1;
    }

    if (serve) {
        std::printf("ports echo=%u standin=%u\n", unsigned((*echo)->port()), unsigned(mcp->port()));
        std::fflush(stdout);
        // The parent closing the pipe (or dying) is the signal to stop.
        std::cin.ignore(std::numeric_limits<std::streamsize>::max());
        *started = nullptr;
        mcp.reset();
        return 0;
    }

    std::printf(
        "page: a C++ stand-in on a main-thread queue that answers each mcp-request at once through the\n"
        "      mcp_reply command (JSON text in, as from the bridge); no web view. Baseline: an HTTP echo on\n"
        "      the same HttpServer with the endpoint's settings (8 threads, one shared loop).\n");
    std::printf("message: %zu bytes; %u timed round trips per client after %u warm-up; keep-alive connections\n\n",
                kMessage.size(), per_client, per_client / 10);
    std::printf("%-10s %-8s %10s %10s %12s\n", "server", "clients", "median ms", "p99 ms", "req/s");
    for (unsigned clients : {1u, 8u}) {
        Figures e = run((*echo)->port(), clients, per_client);
        Figures m = run(mcp->port(), clients, per_client);
        std::printf("%-10s %-8u %10.3f %10.3f %12.0f\n", "echo", clients, e.median_ms, e.p99_ms, e.per_second);
        std::printf("%-10s %-8u %10.3f %10.3f %12.0f\n", "mcp", clients, m.median_ms, m.p99_ms, m.per_second);
        std::printf(
            "  %u client(s): median over echo %+.3f ms (target <= 10 ms), p99 over echo %+.3f ms, "
            "throughput mcp/echo %.2fx\n\n",
            clients, m.median_ms - e.median_ms, m.p99_ms - e.p99_ms, m.per_second / e.per_second);
    }
    // The endpoint goes before the shell its workers call.
    *started = nullptr;
    mcp.reset();
    return 0;
}
