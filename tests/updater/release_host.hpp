#pragma once
// A release host on loopback for the updater's tests: a feed, archives signed
// at test time with throw-away keys made by the minisign program, and answers
// that break off, stall or redirect; and a host that writes its answers by
// hand, for lengths that lie and bodies that trickle.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "base/base64.hpp"
#include "net/http_server.hpp"
#include "temp_data_dir.hpp"

namespace kelvane::testing {

// Runs a shell command; answers whether it exited with 0.
inline bool run_quietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The tests need Debian's minisign; ./dev.sh installs it.
inline void require_minisign() {
    if (!run_quietly("minisign -v"))
        FAIL() << "the minisign program is missing: install the minisign package (./dev.sh build installs it)";
}

inline std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A minisign key pair without a password, made in `dir`.
struct MinisignKey {
    fs::path pub, sec;
    MinisignKey(const fs::path& dir, const std::string& name) : pub(dir / (name + ".pub")), sec(dir / (name + ".key")) {
        fs::create_directories(dir);
        EXPECT_TRUE(run_quietly("minisign -G -W -p " + quoted(pub) + " -s " + quoted(sec))) << "minisign -G";
    }
    // The form the update signing key setting takes.
    std::string setting() const { return base64_encode(read_text(pub)); }
    // The `.minisig` text for `file`.
    std::string sign(const fs::path& file, const std::string& trusted_comment, bool legacy = false) const {
        auto sig = fs::path(file.string() + ".minisig");
        fs::remove(sig);
        EXPECT_TRUE(run_quietly(std::string("minisign -S") + (legacy ? " -l" : "") + " -s " + quoted(sec) + " -m " +
                                quoted(file) + " -x " + quoted(sig) + " -t '" + trusted_comment + "'"))
            << "minisign -S";
        return read_text(sig);
    }
};

// The names in a folder, sorted.
inline std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string zstd_of(std::string_view bytes) {
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 3));
    return out;
}

class ReleaseHost {
public:
    enum class Serve { Whole, BreakOff, Stall };
    struct File {
        std::string body;
        Serve serve = Serve::Whole;
        unsigned status = 200;
        std::string location{};  // a redirect's target
    };

    ReleaseHost() {
        HttpServer::Options options;
        options.threads = 2;
        options.async_handler = [this](const HttpRequest& request, std::shared_ptr<HttpResponder> responder) {
            answer(request, std::move(responder));
        };
        auto server = HttpServer::start(0, std::move(options), nullptr);
        if (!server) throw std::runtime_error("the release host did not start");
        server_ = std::move(*server);
    }
    ~ReleaseHost() {
        release_stalled();
        server_->stop();
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server_->port()) + path;
    }
    void put(const std::string& path, File file) {
        std::lock_guard g(lock_);
        files_[path] = std::move(file);
    }
    // The requests for `path` so far, whatever their answer.
    int requests(const std::string& path) {
        std::lock_guard g(lock_);
        return requests_[path];
    }
    // Waits until an answer is left hanging.
    bool wait_stalled() {
        std::unique_lock g(lock_);
        return stalled_changed_.wait_for(g, std::chrono::seconds(60), [&] { return !stalled_.empty(); });
    }
    // Ends the answers that were left hanging.
    void release_stalled() {
        std::vector<std::shared_ptr<HttpResponder>> held;
        {
            std::lock_guard g(lock_);
            held.swap(stalled_);
        }
        for (auto& r : held) r->end(false);
    }

private:
    void answer(const HttpRequest& request, std::shared_ptr<HttpResponder> responder) {
        File file;
        {
            std::lock_guard g(lock_);
            ++requests_[request.target];
            auto it = files_.find(request.target);
            if (it == files_.end()) return responder->send(HttpResponse::text(404, "not found"));
            file = it->second;
        }
        if (file.serve == Serve::Whole) {
            HttpResponse response;
            response.status = file.status;
            response.body = std::move(file.body);
            if (!file.location.empty()) response.headers.push_back({"Location", file.location});
            return responder->send(std::move(response));
        }
        // Half of the body, under the whole body's length.
        responder->begin(200, {{"Content-Length", std::to_string(file.body.size())}});
        responder->write(file.body.substr(0, file.body.size() / 2), [](bool) {});
        if (file.serve == Serve::BreakOff) return responder->end(false);
        std::lock_guard g(lock_);
        stalled_.push_back(std::move(responder));
        stalled_changed_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable stalled_changed_;
    std::map<std::string, File> files_;
    std::map<std::string, int> requests_;
    std::vector<std::shared_ptr<HttpResponder>> stalled_;
    std::unique_ptr<HttpServer> server_;
};

// Answers every request on loopback with what `script` writes by hand (status
// line, headers and body), then closes the connection.
class RawHost {
public:
    struct Answer {
        RawHost& host;
        int fd;
        // False once the client is gone.
        bool send(std::string_view bytes) {
            while (!bytes.empty()) {
                auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                if (n <= 0) return false;
                host.sent_ += static_cast<std::uint64_t>(n);
                bytes.remove_prefix(static_cast<std::size_t>(n));
            }
            return true;
        }
        // Waits `pause`, or less once the host is let go; false then.
        bool wait(std::chrono::milliseconds pause) {
            std::unique_lock g(host.lock_);
            return !host.released_changed_.wait_for(g, pause, [&] { return host.released_; });
        }
    };
    using Script = std::function<void(Answer&)>;

    explicit RawHost(Script script) : script_(std::move(script)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("the raw host did not start");
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~RawHost() {
        release();
        stopping_ = true;
        acceptor_.join();
        for (auto& t : answers_) t.join();
        ::close(listener_);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Lets every script that waits go on.
    void release() {
        std::lock_guard g(lock_);
        released_ = true;
        released_changed_.notify_all();
    }
    std::uint64_t sent() const { return sent_; }
    int requests() const { return requests_; }

private:
    void accept_loop() {
        while (!stopping_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            answers_.emplace_back([this, fd] {
                std::string request;
                char buffer[4096];
                while (request.find("\r\n\r\n") == std::string::npos) {
                    auto n = ::recv(fd, buffer, sizeof buffer, 0);
                    if (n <= 0) break;
                    request.append(buffer, static_cast<std::size_t>(n));
                }
                ++requests_;
                Answer answer{*this, fd};
                script_(answer);
                ::close(fd);
            });
        }
    }

    Script script_;
    int listener_ = -1;
    unsigned short port_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> answers_;
    std::atomic<bool> stopping_ = false;
    std::atomic<std::uint64_t> sent_ = 0;
    std::atomic<int> requests_ = 0;
    std::mutex lock_;
    std::condition_variable released_changed_;
    bool released_ = false;
};

}  // namespace kelvane::testing
