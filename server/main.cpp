// kelvane-sync: the sync server. Settings: see --help or the README.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include "server/config.hpp"
#include "server/gateway.hpp"

using namespace kelvane;
using namespace kelvane::sync;

namespace {

// How long open requests may still finish once asked to stop.
constexpr auto kDrainTime = std::chrono::seconds(10);

}  // namespace

int main(int argc, char** argv) {
    // The program name is dropped; only the options are passed on.
    std::vector<std::string> args(argv + 1, argv + argc);
    // --help anywhere on the command line prints the usage and exits 0 before any settings are
    // read or checked.
    for (auto& a : args)
        if (a == "--help" || a == "-h") {
            std::cout << kSyncUsage;
            return 0;
        }
    // Settings come from the arguments and the environment; an unset variable is read as an empty
    // string.
    auto config = read_sync_config(args, [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    });
    if (!config) {
        std::cerr << "kelvane-sync: " << config.error() << "\n" << kSyncUsage;
        // Exit code 2 means bad settings, and 1 means the port could not be opened.
        return 2;
    }

    // Signals are taken by this thread alone: the workers inherit the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // The mask has to be set before the Gateway and the server start their threads, or those
    // threads could take SIGINT or SIGTERM themselves.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // With SIGPIPE ignored, writing to a socket the peer closed returns an error instead of ending
    // the process.
    signal(SIGPIPE, SIG_IGN);

    std::mutex log_lock;
    // Loop threads share one lock for logging, so lines never interleave, and each line is flushed
    // as it is written.
    Gateway gateway(config->gateway, [&log_lock](const std::string& line) {
        std::lock_guard guard(log_lock);
        std::fprintf(stdout, "%s\n", line.c_str());
        std::fflush(stdout);
    });

    HttpServer::Options options;
    options.address = config->listen_address;
    options.threads = config->threads;
    options.max_connections = config->max_connections;
    options.limits.body = config->max_body;
    options.limits.body_too_large_text = R"({"error":"too_large","reason":"the request body is too large"})";
    options.limits.bodies_at_once = config->max_buffered;
    options.limits.busy_text = R"({"error":"unavailable","reason":"too many request bodies at once; try again"})";
    // Callers are checked from the header alone, before any body is read, and
    // a quarter of the connections is kept for those who passed.
    options.handler_reads_body = true;
    // Integer division: 1000 connections reserve 250, and fewer than 4 reserve none.
    options.reserved_connections = config->max_connections / 4;
    options.async_handler = [&gateway](const HttpRequest& request, std::shared_ptr<HttpResponder> out) {
        gateway.handle(request, std::move(out));
    };
    // The handler holds `gateway` by reference. Locals are destroyed in reverse order, so the
    // server goes before the gateway.
    auto server = HttpServer::start(config->port, std::move(options), nullptr);
    if (!server) {
        std::cerr << "kelvane-sync: cannot listen on " << config->listen_address << ":" << config->port << ": "
                  << server.error().reason << "\n";
        return 1;
    }
    std::printf("kelvane-sync listening on %s:%u, engine %s, public address %s\n", config->listen_address.c_str(),
                unsigned((*server)->port()), config->engine_shown.c_str(), config->gateway.auth.public_base.c_str());
    std::fflush(stdout);

    int received = 0;
    // Blocks until SIGINT or SIGTERM arrives; the blocked mask makes sigwait the only receiver.
    sigwait(&stop_signals, &received);
    (*server)->stop_accepting();
    auto deadline = std::chrono::steady_clock::now() + kDrainTime;
    // Polls every 50 ms and gives up after kDrainTime, whichever comes first.
    while ((*server)->busy_connections() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Prints how many connections were still busy at the deadline; stop then ends them.
    std::printf("kelvane-sync stopping (%zu requests cut off)\n", (*server)->busy_connections());
    std::fflush(stdout);
    (*server)->stop();
    return 0;
}
