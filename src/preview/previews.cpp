/*
 * Keeps each site's files as ready-made HTTP answers in a mutex-guarded table and serves them
 * through an HttpServer on a port the system chooses. open_preview decodes the files, swaps them
 * in with replace_site, and opens or steers the site's window. Worker threads call serve, which
 * checks Host and has answer map the target to a site and a relative path. A lookup copies only
 * the shared pointer to a stored answer, so a site replaced mid-request still sends the old bytes
 * it already holds.
 */
#include "preview/previews.hpp"

#include "base/base64.hpp"
#include "base/content_type.hpp"
#include "base/percent.hpp"

namespace kelvane {

Result<std::shared_ptr<Previews>> Previews::start() {
    auto previews = std::make_shared<Previews>();
    // The server only reads through a raw pointer: Previews owns the server, so
    // the workers never outlive the table.
    Previews* self = previews.get();
    HttpServer::Options options;
    options.threads = kWorkers;
    // Bodies are never looked at, so none is too large: each is read and dropped.
    options.discard_body = true;
    auto server =
        HttpServer::start(0, std::move(options), [self](const HttpRequest& request) { return self->serve(request); });
    // StartError::text gives a spawn failure its own text and turns any bind failure into this
    // one.
    if (!server) return fail(server.error().text("bind the preview server"));
    previews->port_ = (*server)->port();
    // The two Host forms accepted for this port; own_host compares the header to them exactly.
    previews->own_hosts_ = {"127.0.0.1:" + std::to_string(previews->port_),
                            "localhost:" + std::to_string(previews->port_)};
    previews->server_ = std::move(*server);
    return previews;
}

void Previews::replace_site(const std::string& site_id, SitePreview files) {
    SitePreview old;
    {
        std::lock_guard guard(lock_);
        // operator[] creates an empty slot for a new site; the two swaps leave the new files in
        // the table and the previous ones in old.
        auto& slot = table_[site_id];
        old.swap(slot);
        slot.swap(files);
    }
    // The old files are freed here, outside the lock.
}

bool Previews::own_host(const HttpRequest& request) const {
    auto hosts = request.header_values("Host");
    // No Host header, or more than one, is refused.
    if (hosts.size() != 1) return false;
    return hosts.front() == own_hosts_[0] || hosts.front() == own_hosts_[1];
}

HttpResponse Previews::serve(const HttpRequest& request) const {
    // A page on a name that was rebound to 127.0.0.1 would send its own name.
    if (!own_host(request)) return HttpResponse::text(404, "not found");
    return answer(request.target);
}

HttpResponse Previews::answer(std::string_view target) const {
    // Decoding comes before splitting, so "/my%20site/a/" becomes site "my site" and rel "a/",
    // then "a/index.html".
    std::string key = utf8_lossy(percent_decode(target));
    std::string_view rest = key;
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) return HttpResponse::text(404, "not found");
    std::string_view site = rest.substr(0, slash);
    std::string rel(rest.substr(slash + 1));
    if (rel.empty() || rel.back() == '/') rel += "index.html";

    HttpResponse response;
    {
        std::lock_guard guard(lock_);
        auto s = table_.find(site);
        if (s == table_.end()) return HttpResponse::text(404, "not found");
        auto f = s->second.find(rel);
        if (f == s->second.end()) return HttpResponse::text(404, "not found");
        // Only the shared pointer is copied under the lock; the server sends these bytes as they
        // are, and a HEAD request gets the first header_size of them.
        response.prebuilt = f->second.answer;
        response.prebuilt_header = f->second.header_size;
    }
    return response;
}

PreviewFile preview_file(std::string_view content_type, std::string_view bytes) {
    // Content-Length is the decoded byte count, e.g. 5 for "hello"; header_size marks where the
    // body begins.
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(content_type) +
                       "\r\nCache-Control: no-store\r\nContent-Length: " + std::to_string(bytes.size()) + "\r\n\r\n";
    auto answer = std::make_shared<std::string>();
    answer->reserve(head.size() + bytes.size());
    answer->append(head).append(bytes);
    return PreviewFile{std::string(content_type), std::move(answer), head.size()};
}

std::string preview_page_path(const std::optional<std::string>& requested, const SitePreview& files) {
    // Every rejected path falls back to the root: none given, only slashes, any ".." segment, or
    // no such stored file.
    if (!requested) return "";
    std::string_view rest = *requested;
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    if (rest.empty()) return "";
    for (std::size_t start = 0;;) {
        auto end = rest.find('/', start);
        if (rest.substr(start, end == std::string_view::npos ? end : end - start) == "..") return "";
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    std::string candidate(rest);
    if (candidate.back() == '/') candidate += "index.html";
    if (!files.contains(candidate)) return "";
    constexpr std::string_view kIndex = "index.html";
    auto last = candidate.rfind('/');
    std::string_view last_segment = std::string_view(candidate).substr(last == std::string::npos ? 0 : last + 1);
    // A trailing index.html is dropped so the address names its directory: "docs/index.html"
    // becomes "docs/", and "index.html" alone becomes empty.
    if (last_segment == kIndex) candidate.resize(candidate.size() - kIndex.size());
    return percent_encode(candidate, false);
}

Result<Json> open_preview(Shell& shell, Previews& previews, const std::string& site_id,
                          const std::vector<BuildFile>& files, const std::optional<std::string>& path) {
    SitePreview site;
    for (auto& file : files) {
        // A file that fails to decode ends the command before the table is touched; a repeated
        // relPath keeps the last one.
        auto bytes = base64_decode(file.base64);
        if (!bytes) return fail("decode " + file.rel_path + ": " + bytes.error());
        site.insert_or_assign(file.rel_path, preview_file(content_type_for(file.rel_path), *bytes));
    }
    std::string page = preview_page_path(path, site);
    previews.replace_site(site_id, std::move(site));

    std::string label = "preview-" + site_id;
    std::string url =
        "http://127.0.0.1:" + std::to_string(previews.port()) + "/" + percent_encode(site_id, true) + "/" + page;
    // An open window is reloaded when no page was chosen, otherwise sent to the new address;
    // either way it then takes focus.
    if (shell.has_window(label)) {
        // The URL is built only from percent-encoded parts, so it is safe inside quotes.
        auto ran =
            shell.eval(label, page.empty() ? std::string("location.reload()") : "location.replace('" + url + "')");
        if (!ran) return fail(ran.error());
        auto focused = shell.focus(label);
        if (!focused) return fail(focused.error());
        return Json(nullptr);
    }
    WindowOptions window;
    window.label = label;
    window.url = url;
    window.title = "Preview \xE2\x80\x94 " + site_id;
    window.width = 1000;
    window.height = 720;
    auto created = shell.create_window(window);
    if (!created) return fail(created.error());
    return Json(nullptr);
}

}  // namespace kelvane
