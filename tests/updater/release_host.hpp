#pragma once
// A release host on loopback for the updater's tests: a feed, archives signed
// at test time with throw-away keys made by the minisign program, and answers
// that break off or stall.
#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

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
            auto it = files_.find(request.target);
            if (it == files_.end()) return responder->send(HttpResponse::text(404, "not found"));
            file = it->second;
        }
        if (file.serve == Serve::Whole) {
            HttpResponse response;
            response.status = file.status;
            response.body = std::move(file.body);
            return responder->send(std::move(response));
        }
        // Half of the body, under the whole body's length.
        responder->begin(200, {{"Content-Length", std::to_string(file.body.size())}});
        responder->write(file.body.substr(0, file.body.size() / 2), [](bool) {});
        if (file.serve == Serve::BreakOff) return responder->end(false);
        std::lock_guard g(lock_);
        stalled_.push_back(std::move(responder));
    }

    std::mutex lock_;
    std::map<std::string, File> files_;
    std::vector<std::shared_ptr<HttpResponder>> stalled_;
    std::unique_ptr<HttpServer> server_;
};

}  // namespace kelvane::testing
