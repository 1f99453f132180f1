#include "updater/download.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>

#include "base/file_io.hpp"

namespace kelvane {

namespace {

void curl_ready() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

struct Transfer {
    CurlHandle handle{nullptr, &curl_easy_cleanup};
    char error[CURL_ERROR_SIZE] = {};
    // When a byte last arrived; curl's own low-speed check averages over
    // seconds more than it is asked to wait.
    std::chrono::steady_clock::duration stall{};
    std::chrono::steady_clock::time_point last_arrival = std::chrono::steady_clock::now();
    curl_off_t arrived = 0;
    bool stalled = false;
};

int watch_stall(void* user, curl_off_t, curl_off_t now_arrived, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    auto now = std::chrono::steady_clock::now();
    if (now_arrived != t->arrived) {
        t->arrived = now_arrived;
        t->last_arrival = now;
        return 0;
    }
    if (now - t->last_arrival < t->stall) return 0;
    t->stalled = true;
    return 1;
}

Result<std::unique_ptr<Transfer>> make_transfer(const std::string& url, const TransferLimits& limits) {
    if (!fetchable_url(url)) return fail("The update address " + url + " is not an http or https URL.");
    curl_ready();
    auto transfer = std::make_unique<Transfer>();
    transfer->handle.reset(curl_easy_init());
    CURL* h = transfer->handle.get();
    if (!h) return fail("The download could not start (libcurl).");
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, transfer->error);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // worker threads
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect.count()));
    transfer->stall = limits.stall;
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &watch_stall);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, transfer.get());
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Kelvane/" KELVANE_VERSION);
    return transfer;
}

// The failure text for a transfer that did not end well.
std::string transfer_failure(Transfer& t, CURLcode code, const std::string& url, std::string_view what,
                             const TransferLimits& limits) {
    long status = 0;
    curl_easy_getinfo(t.handle.get(), CURLINFO_RESPONSE_CODE, &status);
    if (t.stalled)
        return "The download of " + std::string(what) + " timed out: nothing arrived for " +
               std::to_string(limits.stall.count()) + " seconds.";
    switch (code) {
        case CURLE_HTTP_RETURNED_ERROR:
            return "The release host answered HTTP " + std::to_string(status) + " for " + std::string(what) + " (" +
                   url + ").";
        case CURLE_PARTIAL_FILE: {
            curl_off_t got = 0, expected = -1;
            curl_easy_getinfo(t.handle.get(), CURLINFO_SIZE_DOWNLOAD_T, &got);
            curl_easy_getinfo(t.handle.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
            if (expected >= 0)
                return "The download of " + std::string(what) + " broke off after " + std::to_string(got) + " of " +
                       std::to_string(expected) + " bytes.";
            return "The download of " + std::string(what) + " broke off after " + std::to_string(got) + " bytes.";
        }
        default: {
            std::string reason = t.error[0] ? std::string(t.error) : std::string(curl_easy_strerror(code));
            return "Couldn't download " + std::string(what) + " from " + url + ": " + reason;
        }
    }
}

struct TextSink {
    std::string body;
    std::size_t max_bytes;
    bool too_large = false;
};

std::size_t write_text(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<TextSink*>(user);
    std::size_t n = size * count;
    if (sink->body.size() + n > sink->max_bytes) {
        sink->too_large = true;
        return 0;
    }
    sink->body.append(data, n);
    return n;
}

struct FileSink {
    CURL* handle;
    int fd;
    const DownloadHooks* hooks;
    bool started = false;
    int write_errno = 0;
    std::uint64_t written = 0;

    void start() {
        if (started) return;
        started = true;
        curl_off_t length = -1;
        curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (hooks->started)
            hooks->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                       : std::nullopt);
    }
};

std::size_t write_file_piece(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<FileSink*>(user);
    std::size_t n = size * count;
    sink->start();
    if (int error = write_all(sink->fd, std::string_view(data, n))) {
        sink->write_errno = error;
        return 0;
    }
    sink->written += n;
    if (sink->hooks->piece) sink->hooks->piece(std::string_view(data, n));
    return n;
}

}  // namespace

bool fetchable_url(std::string_view url) {
    auto lower = [](std::string_view s) {
        std::string out;
        for (char c : s) out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return out;
    };
    std::string start = lower(url.substr(0, 8));
    auto has_host = [&](std::size_t from) { return url.size() > from && url[from] != '/'; };
    return (start.starts_with("https://") && has_host(8)) || (start.starts_with("http://") && has_host(7));
}

Result<std::string> fetch_text(const std::string& url, std::string_view what, std::size_t max_bytes,
                               const TransferLimits& limits) {
    auto transfer = make_transfer(url, limits);
    if (!transfer) return fail(transfer.error());
    CURL* h = (*transfer)->handle.get();
    TextSink sink{.body = {}, .max_bytes = max_bytes};
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &write_text);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    CURLcode code = curl_easy_perform(h);
    if (sink.too_large)
        return fail("The release host sent more than " + std::to_string(max_bytes) + " bytes for " + std::string(what) +
                    ".");
    if (code != CURLE_OK) return fail(transfer_failure(**transfer, code, url, what, limits));
    return std::move(sink.body);
}

Result<std::filesystem::path> download_to_folder(const std::string& url, const std::filesystem::path& folder,
                                                 std::string_view prefix, const DownloadHooks& hooks,
                                                 const TransferLimits& limits) {
    auto transfer = make_transfer(url, limits);
    if (!transfer) return fail(transfer.error());
    std::string pattern = (folder / (std::string(prefix) + "XXXXXX")).string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return fail("Couldn't create the download file in " + path_text(folder) + ": " + errno_text(errno));
    std::filesystem::path file = pattern;
    auto discard = [&](std::string text) -> Result<std::filesystem::path> {
        ::close(fd);
        ::unlink(file.c_str());
        return fail(std::move(text));
    };
    CURL* h = (*transfer)->handle.get();
    FileSink sink{.handle = h, .fd = fd, .hooks = &hooks};
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &write_file_piece);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    CURLcode code = curl_easy_perform(h);
    if (sink.write_errno)
        return discard("Couldn't write the download to " + path_text(file) + ": " + errno_text(sink.write_errno));
    if (code != CURLE_OK) return discard(transfer_failure(**transfer, code, url, "the update", limits));
    curl_off_t expected = -1;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    if (expected >= 0 && sink.written != static_cast<std::uint64_t>(expected))
        return discard("The download of the update broke off after " + std::to_string(sink.written) + " of " +
                       std::to_string(expected) + " bytes.");
    sink.start();  // an empty body still started
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(file.c_str());
        return fail("Couldn't write the download to " + path_text(file) + ": " + errno_text(error));
    }
    return file;
}

}  // namespace kelvane
