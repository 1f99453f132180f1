#pragma once
// The preview server: each site's last previewed files, in memory, served on
// a loopback port by four workers.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command_surface.hpp"
#include "net/http_server.hpp"
#include "shell/shell.hpp"

namespace kelvane {

struct PreviewFile {
    std::string content_type;
    // The whole 200 answer, made once when the file is stored: status line,
    // headers, then the file's bytes. Shared with answers in flight.
    std::shared_ptr<const std::string> answer;
    std::size_t header_size = 0;
};
using SitePreview = std::map<std::string, PreviewFile, std::less<>>;  // by relPath, as received

class Previews {
public:
    static constexpr unsigned kWorkers = 4;

    // Failures: "bind the preview server", "failed to spawn thread".
    static Result<std::shared_ptr<Previews>> start();

    std::uint16_t port() const { return port_; }
    void replace_site(const std::string& site_id, SitePreview files);
    // The workers' answer: only a request naming this server by its loopback
    // address and port (Host "127.0.0.1:<port>" or "localhost:<port>") is
    // looked up; any other is not found.
    HttpResponse serve(const HttpRequest& request) const;
    // Status, content type and body for a request target.
    HttpResponse answer(std::string_view target) const;

private:
    bool own_host(const HttpRequest& request) const;

    mutable std::mutex lock_;
    std::map<std::string, SitePreview, std::less<>> table_;
    std::uint16_t port_ = 0;
    std::array<std::string, 2> own_hosts_;  // "127.0.0.1:<port>", "localhost:<port>"
    std::unique_ptr<HttpServer> server_;
};

// A stored file with its answer made.
PreviewFile preview_file(std::string_view content_type, std::string_view bytes);

// Which page a preview window opens: empty for the site's root, else the
// percent-encoded relative address of a page among `files`.
std::string preview_page_path(const std::optional<std::string>& requested, const SitePreview& files);

// open_preview(siteId, files, path): stores the files, then opens, reloads or
// redirects the site's preview window.
Result<Json> open_preview(Shell& shell, Previews& previews, const std::string& site_id,
                          const std::vector<BuildFile>& files, const std::optional<std::string>& path);

}  // namespace kelvane
