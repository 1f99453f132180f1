/*
 * Downloads update text and update files over HTTP(S) with libcurl. make_transfer prepares a
 * Transfer whose callbacks write progress, header and body state back into its fields. perform
 * then runs it hop by hop, checking each address with update_url_allowed before anything is sent
 * and following redirects itself. fetch_text keeps a capped body in memory, while
 * download_to_folder streams the body into a new file and removes that file on any failure.
 * Callbacks stop a transfer by returning a value curl treats as an abort, leaving the reason for
 * perform to report.
 */
#include "updater/download.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <memory>
#include <mutex>

#include "base/file_io.hpp"

namespace kelvane {

namespace {

using Clock = std::chrono::steady_clock;

// Redirects are followed by hand, so that every hop meets the address rule
// before anything is sent to it.
constexpr int kMaxRedirects = 5;

// libcurl wants its global init done before handles are made; the once_flag runs it exactly once,
// whichever thread starts the first download.
void curl_ready() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string_view s) {
    std::string out;
    for (char c : s) out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

// Only these codes are followed; any other 3xx, such as 304, is treated as the final answer.
bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using CurlHeaders = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// State shared between the curl callbacks, which reach it through their user pointers, and the
// code that runs and reports the transfer. It lives behind a unique_ptr so the address handed to
// curl stays fixed.
struct Transfer {
    CurlHandle handle{nullptr, &curl_easy_cleanup};
    CurlHeaders headers{nullptr, &curl_slist_free_all};
    char error[CURL_ERROR_SIZE] = {};
    Clock::duration stall{}, deadline{};
    Clock::time_point begun = Clock::now();
    // When a byte last arrived; curl's own low-speed check averages over
    // seconds more than it is asked to wait.
    Clock::time_point last_arrival = begun;
    curl_off_t arrived = 0;
    bool stalled = false, overdue = false;

    // The response being read: its Content-Length, and why a callback stopped it.
    std::optional<std::uint64_t> announced;
    bool announced_unreadable = false;
    // Non-empty when a callback stopped the transfer on purpose; perform reports it in place of
    // curl's own error.
    std::string refusal;
    // The final response's headers are in; false stops the transfer.
    std::function<bool(Transfer&)> headers_done;
    // A piece of the final response's body; false stops the transfer.
    std::function<bool(Transfer&, std::string_view)> body;

    long status() {
        long status = 0;
        curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
        return status;
    }
};

// Progress callback; a nonzero return makes curl abort. The overall deadline, counted from begun
// across every hop, is checked first. After that, any change in the received count resets the
// stall clock, and the transfer stops only once nothing new has arrived for the full stall time.
// With a 30 s stall and a last byte at 10 s, the abort comes on the first call at or after 40 s.
int watch_time(void* user, curl_off_t, curl_off_t now_arrived, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    auto now = Clock::now();
    if (now - t->begun >= t->deadline) {
        t->overdue = true;
        return 1;
    }
    if (now_arrived != t->arrived) {
        t->arrived = now_arrived;
        t->last_arrival = now;
        return 0;
    }
    if (now - t->last_arrival < t->stall) return 0;
    t->stalled = true;
    return 1;
}

// Blanks around the value are trimmed, then every remaining character must be a digit. from_chars
// takes no sign, so "-1", "12 34", an empty value and a number too large for 64 bits all give
// nullopt.
std::optional<std::uint64_t> parse_length(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() &&
           (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' || value.back() == '\n'))
        value.remove_suffix(1);
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (value.empty() || ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {  // each response (a redirect, a 100) starts afresh
        t->announced.reset();
        t->announced_unreadable = false;
        return n;
    }
    // The blank line ends a response's headers. headers_done is asked only for a 2xx response, and
    // returning 0 makes curl abort the transfer.
    if (line == "\r\n" || line == "\n") {
        long status = t->status();
        if (status < 200 || status >= 300 || !t->headers_done) return n;
        return t->headers_done(*t) ? n : 0;
    }
    auto colon = line.find(':');
    // The header name is matched without case. A repeated Content-Length with the same value is
    // accepted, but "10" followed by "12" marks the length unreadable.
    if (colon == std::string_view::npos || lower(line.substr(0, colon)) != "content-length") return n;
    auto length = parse_length(line.substr(colon + 1));
    if (!length || (t->announced && *t->announced != *length)) t->announced_unreadable = true;
    else t->announced = length;
    return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    if (is_redirect(t->status())) return n;  // a redirect's own body is of no use
    // Returning fewer bytes than were given aborts the transfer, which is what the body callback
    // asks for by answering false.
    return !t->body || t->body(*t, std::string_view(data, n)) ? n : 0;
}

Result<std::unique_ptr<Transfer>> make_transfer(const TransferLimits& limits) {
    curl_ready();
    auto transfer = std::make_unique<Transfer>();
    transfer->handle.reset(curl_easy_init());
    CURL* h = transfer->handle.get();
    if (!h) return fail("The download could not start (libcurl).");
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, transfer->error);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // worker threads
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    // With FAILONERROR, a status of 400 or above ends the transfer as CURLE_HTTP_RETURNED_ERROR
    // instead of delivering the error body.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect.count()));
    transfer->stall = limits.stall;
    transfer->deadline = limits.deadline;
    // Progress must be switched on, or curl never calls watch_time.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &watch_time);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, transfer.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, transfer.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Kelvane/" KELVANE_VERSION);
    return transfer;
}

std::string seconds_text(std::chrono::seconds s) { return std::to_string(s.count()) + " seconds"; }

constexpr std::string_view kPlainHttpRule = "plain http is accepted only for 127.0.0.1, [::1] and localhost.";

// The failure text for a transfer that did not end well.
std::string transfer_failure(Transfer& t, CURLcode code, const std::string& url, std::string_view what,
                             const TransferLimits& limits) {
    // The deadline comes first: either watch_time set overdue, or curl's backstop timeout fired
    // after the deadline had passed. A stall is reported next, and only then is the curl code
    // turned into text.
    if (t.overdue || (code == CURLE_OPERATION_TIMEDOUT && Clock::now() - t.begun >= t.deadline))
        return "The download of " + std::string(what) + " took longer than " + seconds_text(limits.deadline) +
               "; it was stopped.";
    if (t.stalled)
        return "The download of " + std::string(what) + " timed out: nothing arrived for " +
               seconds_text(limits.stall) + ".";
    // A proxy that refuses the tunnel also ends here, with no status of the host's.
    if (code == CURLE_HTTP_RETURNED_ERROR && t.status() == 0) code = CURLE_RECV_ERROR;
    switch (code) {
        case CURLE_HTTP_RETURNED_ERROR:
            return "The release host answered HTTP " + std::to_string(t.status()) + " for " + std::string(what) + " (" +
                   url + ").";
        case CURLE_PARTIAL_FILE: {
            curl_off_t got = 0, expected = -1;
            curl_easy_getinfo(t.handle.get(), CURLINFO_SIZE_DOWNLOAD_T, &got);
            curl_easy_getinfo(t.handle.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
            // The length read by on_header is preferred; curl gives -1 when it knows of none,
            // which selects the shorter message.
            if (t.announced) expected = static_cast<curl_off_t>(*t.announced);
            if (expected >= 0)
                return "The download of " + std::string(what) + " broke off after " + std::to_string(got) + " of " +
                       std::to_string(expected) + " bytes.";
            return "The download of " + std::string(what) + " broke off after " + std::to_string(got) + " bytes.";
        }
        default: {
            // The detailed text curl left in the error buffer is preferred over the generic text
            // for the code.
            std::string reason = t.error[0] ? std::string(t.error) : std::string(curl_easy_strerror(code));
            return "Couldn't download " + std::string(what) + " from " + url + ": " + reason;
        }
    }
}

// Runs the transfer from `url` to its final answer, each hop checked first.
Result<void> perform(Transfer& t, std::string url, std::string_view what, const TransferLimits& limits) {
    CURL* h = t.handle.get();
    // Hop 0 is the address given and each redirect adds one, so up to kMaxRedirects redirects are
    // followed and one more fails.
    for (int hop = 0;; ++hop) {
        if (!update_url_allowed(url))
            return fail(hop == 0 ? "The update address " + url + " is not https; " + std::string(kPlainHttpRule)
                                 : "The release host redirected " + std::string(what) + " to " + url +
                                       ", which is not https; " + std::string(kPlainHttpRule));
        // The time left before the deadline. A 60 s deadline with 58.5 s gone leaves 1500 ms, so
        // the backstop below is 2500 ms and the progress callback normally stops the transfer
        // first.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t.deadline - (Clock::now() - t.begun));
        if (left.count() <= 0) {
            t.overdue = true;
            return fail(transfer_failure(t, CURLE_OPERATION_TIMEDOUT, url, what, limits));
        }
        // A backstop for the progress callback's own check of the deadline.
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()) + 1000L);
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        // The error buffer and refusal are cleared so that a message from an earlier hop is not
        // reported for this one.
        t.error[0] = '\0';
        t.refusal.clear();
        CURLcode code = curl_easy_perform(h);
        // A refusal is checked before the code because a callback's stop reaches this point only
        // as curl's generic write or abort error.
        if (!t.refusal.empty()) return fail(t.refusal);
        if (code != CURLE_OK) return fail(transfer_failure(t, code, url, what, limits));
        // FAILONERROR has already turned 4xx and 5xx into errors, so any other non-redirect status
        // ends the transfer successfully.
        if (!is_redirect(t.status())) return {};
        if (hop == kMaxRedirects)
            return fail("The release host redirected " + std::string(what) + " more than " +
                        std::to_string(kMaxRedirects) + " times.");
        char* next = nullptr;
        // curl resolves the Location header against the current address. The string belongs to the
        // handle, so it is copied into url before the next perform.
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
        if (!next) return fail("The release host redirected " + std::string(what) + " without saying where.");
        url = next;
    }
}

}  // namespace

bool update_url_allowed(std::string_view url) {
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
    std::string start = lower(url.substr(0, 8));
    bool https = start.starts_with("https://");
    if (!https && !start.starts_with("http://")) return false;
    auto rest = url.substr(https ? 8 : 7);
    auto authority = rest.substr(0, rest.find_first_of("/?#"));
    // No user names, escapes or backslashes, which parsers read differently.
    if (authority.empty() || authority.find_first_of("@%\\") != std::string_view::npos) return false;
    std::string_view host = authority, port;
    // A bracketed IPv6 host must close. Anything after the bracket must be a port, so "[::1]x"
    // fails the port check.
    if (authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(0, close + 1);
        port = authority.substr(close + 1);
    } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon);
    }
    if (host.empty() || host == "[]") return false;
    if (!port.empty()) {
        if (port.size() < 2 || port.size() > 6 || port.front() != ':') return false;
        for (char c : port.substr(1))
            if (c < '0' || c > '9') return false;
    }
    if (https) return true;
    auto name = lower(host);
    return name == "127.0.0.1" || name == "[::1]" || name == "localhost";
}

// The callback below gathers the body into text and refuses a piece that would take it past
// max_bytes: with 1000 allowed and 900 held, a 200-byte piece stops the transfer.
Result<std::string> fetch_text(const std::string& url, std::string_view what, std::size_t max_bytes,
                               const TransferLimits& limits) {
    auto transfer = make_transfer(limits);
    if (!transfer) return fail(transfer.error());
    std::string text;
    (*transfer)->body = [&](Transfer& t, std::string_view piece) {
        if (text.size() + piece.size() > max_bytes) {
            t.refusal = "The release host sent more than " + std::to_string(max_bytes) + " bytes for " +
                        std::string(what) + ".";
            return false;
        }
        text.append(piece);
        return true;
    };
    auto done = perform(**transfer, url, what, limits);
    if (!done) return fail(done.error());
    return text;
}

Result<std::filesystem::path> download_to_folder(const std::string& url, const std::filesystem::path& folder,
                                                 std::string_view prefix, const DownloadHooks& hooks,
                                                 const TransferLimits& limits) {
    auto made = make_transfer(limits);
    if (!made) return fail(made.error());
    Transfer& t = **made;
    CURL* h = t.handle.get();
    // The body is read to the connection's end and counted here, so that a
    // host sending more than it announced is caught rather than cut short.
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    t.headers.reset(curl_slist_append(nullptr, "Connection: close"));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, t.headers.get());

    // mkostemp replaces the XXXXXX in place and opens the new file, so pattern then holds the real
    // name; O_CLOEXEC keeps the descriptor out of child processes.
    std::string pattern = (folder / (std::string(prefix) + "XXXXXX")).string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return fail("Couldn't create the download file in " + path_text(folder) + ": " + errno_text(errno));
    std::filesystem::path file = pattern;
    // Every failure after the file exists goes through here, which closes the file and removes it.
    auto discard = [&](std::string text) -> Result<std::filesystem::path> {
        ::close(fd);
        ::unlink(file.c_str());
        return fail(std::move(text));
    };

    const std::string max_text = std::to_string(limits.max_download);
    std::uint64_t written = 0;
    // Runs when a 2xx response's headers end, before any of its body. An unreadable or oversized
    // announced length stops the transfer with nothing written. Otherwise the started hook gets
    // the length, which may be absent.
    t.headers_done = [&](Transfer& t) {
        if (t.announced_unreadable) {
            t.refusal = "The release host announced no readable length (Content-Length) for the update.";
            return false;
        }
        if (t.announced && *t.announced > limits.max_download) {
            t.refusal = "The release host announced " + std::to_string(*t.announced) +
                        " bytes for the update, more than the " + max_text +
                        " an update may have; it was not downloaded.";
            return false;
        }
        if (hooks.started) hooks.started(t.announced);
        return true;
    };
    t.body = [&](Transfer& t, std::string_view piece) {
        // The announced length is checked before the overall limit: with 100 bytes announced and
        // 90 written, a 20-byte piece is refused.
        if (t.announced && written + piece.size() > *t.announced) {
            t.refusal = "The release host sent more than the " + std::to_string(*t.announced) +
                        " bytes it announced for the update; the download was removed.";
            return false;
        }
        if (written + piece.size() > limits.max_download) {
            t.refusal = "The release host sent more than the " + max_text +
                        " bytes an update may have; the download was removed.";
            return false;
        }
        if (int error = write_all(fd, piece)) {
            t.refusal = "Couldn't write the download to " + path_text(file) + ": " + errno_text(error);
            return false;
        }
        written += piece.size();
        if (hooks.piece) hooks.piece(piece);
        return true;
    };
    auto done = perform(t, url, "the update", limits);
    if (!done) return discard(done.error());
    // Because curl ignores Content-Length here, a connection closed early still ends with
    // CURLE_OK; this comparison catches the short body.
    if (t.announced && written != *t.announced)
        return discard("The download of the update broke off after " + std::to_string(written) + " of " +
                       std::to_string(*t.announced) + " bytes.");
    // close can report a delayed write error, so its failure also removes the file.
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(file.c_str());
        return fail("Couldn't write the download to " + path_text(file) + ": " + errno_text(error));
    }
    return file;
}

}  // namespace kelvane
