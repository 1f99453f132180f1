/*
 * Decides whether a request below /db/ may be passed to the engine. split_db_target cuts the raw
 * target into database, rest and query. refuse_db_request then decodes the rest with path_segments
 * and lets through only fixed pairs of method and path, handing _changes to refuse_changes, which
 * reads query values through query_value. Every rule is checked on decoded text, and a path that
 * does not decode into plain segments is refused before any rule is tried.
 */
#include "server/replication_paths.hpp"

#include <algorithm>
#include "base/percent.hpp"

namespace kelvane::sync {

namespace {

// Exact, case-sensitive comparison: "get" does not match "GET".
bool one_of(std::string_view method, std::initializer_list<std::string_view> allowed) {
    return std::find(allowed.begin(), allowed.end(), method) != allowed.end();
}

RequestRefusal forbidden(std::string reason) { return {Refusal::Forbidden, std::move(reason)}; }
RequestRefusal bad(std::string reason) { return {Refusal::BadRequest, std::move(reason)}; }

// The query's value for `name`, decoded; the last one counts, as in the engine.
std::optional<std::string> query_value(std::string_view query, std::string_view name) {
    // Splits on "&" and then on the first "=", and a key with no "=" yields "". With
    // "feed=normal&feed=eventsource" the result is "eventsource", so a harmless first value cannot
    // hide a later one. A name that is absent gives nullopt.
    std::optional<std::string> found;
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        auto eq = pair.find('=');
        std::string key = percent_decode(pair.substr(0, eq));
        if (key == name) found = eq == std::string_view::npos ? "" : percent_decode(pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return found;
}

// Each query check runs only when its name is present, so a bare _changes passes. "view" is
// refused whatever its value, even an empty one.
std::optional<RequestRefusal> refuse_changes(std::string_view method, std::string_view query) {
    if (!one_of(method, {"GET", "POST"})) return forbidden("method not allowed on _changes");
    if (auto feed = query_value(query, "feed"); feed && !one_of(*feed, {"normal", "longpoll", "continuous"}))
        return forbidden("feed not allowed");
    // Filters other than these run code kept in design documents.
    if (auto filter = query_value(query, "filter"); filter && !one_of(*filter, {"_doc_ids", "_selector"}))
        return forbidden("filter not allowed");
    if (query_value(query, "view")) return forbidden("views are not allowed");
    return std::nullopt;
}

}  // namespace

// The query is cut off first, so a "?" always ends the path. "/db/a/b?x=1" gives db "a", rest "/b"
// and query "x=1", while "/db/a" gives an empty rest.
std::optional<DbTarget> split_db_target(std::string_view target) {
    constexpr std::string_view kPrefix = "/db/";
    if (!target.starts_with(kPrefix)) return std::nullopt;
    DbTarget out;
    std::string_view path = target.substr(kPrefix.size());
    if (auto q = path.find('?'); q != std::string_view::npos) {
        out.query = std::string(path.substr(q + 1));
        path = path.substr(0, q);
    }
    auto slash = path.find('/');
    out.db = std::string(path.substr(0, slash));
    if (slash != std::string_view::npos) out.rest = std::string(path.substr(slash));
    return out;
}

std::optional<std::vector<std::string>> path_segments(std::string_view rest) {
    std::vector<std::string> segments;
    // A lone "/" after the name means the database itself. Any other trailing slash, as in "/x/",
    // leaves an empty last segment and fails.
    if (rest == "/") rest = "";
    while (!rest.empty()) {
        rest.remove_prefix(1);  // the "/"
        auto slash = rest.find('/');
        std::string segment = percent_decode(rest.substr(0, slash));
        // Checked after decoding, so "%2E%2E" is refused just like "..", and a decoded "/" stays
        // inside its segment.
        if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
        segments.push_back(std::move(segment));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    return segments;
}

std::optional<RequestRefusal> refuse_db_request(std::string_view method, const DbTarget& target) {
    auto decoded = path_segments(target.rest);
    if (!decoded) return bad("malformed path");
    const std::vector<std::string>& segments = *decoded;
    if (target.query.find('#') != std::string::npos) return bad("malformed path");

    if (segments.empty()) {
        if (method == "DELETE") return forbidden("a database is deleted through DELETE /sites/{siteId}");
        if (!one_of(method, {"GET", "HEAD", "PUT", "POST"})) return forbidden("method not allowed");
        return std::nullopt;
    }
    const std::string& first = segments.front();
    // "_local/x" may come as one encoded segment or as two.
    if (first == "_local" || first.starts_with("_local/")) {
        // A bare "_local" needs a segment after it. "_local%2Fx" passes as one segment, and
        // "_local/x/y" passes as three.
        if (first == "_local" && segments.size() < 2) return forbidden("path not allowed");
        if (!one_of(method, {"GET", "HEAD", "PUT", "DELETE"})) return forbidden("method not allowed");
        return std::nullopt;
    }
    // Any other name starting with "_" is a route on the whole database and must be the only
    // segment, so "/_changes/x" is refused.
    if (first.starts_with('_')) {
        if (segments.size() != 1) return forbidden("path not allowed");
        if (first == "_changes") return refuse_changes(method, target.query);
        if (one_of(first, {"_revs_diff", "_bulk_docs", "_bulk_get"}))
            return method == "POST" ? std::nullopt : std::optional(forbidden("method not allowed"));
        if (first == "_all_docs")
            return one_of(method, {"GET", "HEAD", "POST"}) ? std::nullopt
                                                           : std::optional(forbidden("method not allowed"));
        // _design, _security, _find, _index, _purge, _compact and the rest.
        return forbidden("path not allowed");
    }
    // A document, or one of its attachments.
    if (!one_of(method, {"GET", "HEAD", "PUT", "DELETE"})) return forbidden("method not allowed");
    return std::nullopt;
}

}  // namespace kelvane::sync
