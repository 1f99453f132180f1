/*
 * Serves the page's files to WebKit for the app scheme, straight from the files embedded in the
 * executable. register_app_scheme hands WebKit a heap copy of `may_load`, which WebKit deletes
 * through the destroy notify. serve then refuses, in this order: a request from a view that
 * `may_load` rejects, an address that does not parse, a request with a "null" Origin, a host other
 * than kAppHost, and a path with no embedded file. A request that passes every check is answered
 * with status 200, its content type and a no-cache header.
 */
#include "shell/gtk/app_scheme.hpp"

#include <webkit2/webkit2.h>

#include <iostream>
#include <memory>

#include "shell/gtk/helpers.hpp"
#include "base/embedded_files.hpp"

namespace kelvane::gtk {

namespace {

// The error is only borrowed by WebKit, so it is freed here. serve returns this function's void
// result, so each refusal also ends serve at that point.
void refuse(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& text) {
    GError* error = g_error_new_literal(G_IO_ERROR, code, text.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

using MayLoad = std::function<bool(WebKitWebView*)>;

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // The app's page in another window would share its storage without its
    // bridge, and take itself for the main window.
    if (!(*static_cast<const MayLoad*>(data))(webkit_uri_scheme_request_get_web_view(request))) {
        std::cerr << "kelvane: app: refused " << uri << " for a window other than the app's\n";
        return refuse(request, G_IO_ERROR_PERMISSION_DENIED, "app: refused for a window other than the app's");
    }
    // A null error argument means the reason a parse failed is dropped; the failure text only
    // repeats the address.
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return refuse(request, G_IO_ERROR_INVALID_ARGUMENT, std::string("app: bad address ") + uri);
    // An address without a host gets an empty host here, and the host check below refuses it.
    std::string host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
    std::string path = g_uri_get_path(parsed);
    g_uri_unref(parsed);

    // Opaque-origin frames (sandboxed builders) must not read the app's files.
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    // Headers can be absent, so a missing Origin is allowed and only the literal text "null" is
    // refused. This check runs before the host check.
    const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    if (origin && std::string_view(origin) == "null")
        return refuse(request, G_IO_ERROR_PERMISSION_DENIED, "app: refused for an opaque origin");
    if (host != kAppHost) return refuse(request, G_IO_ERROR_PERMISSION_DENIED, "app: unknown host " + host);

    // If either lookup step comes back empty, the answer is not-found, so `rel` is always set past
    // this point.
    auto rel = app_file_for(path);
    auto file = rel ? embedded_file(*rel) : std::nullopt;
    if (!file) return refuse(request, G_IO_ERROR_NOT_FOUND, "app: not found: " + path);

    // The GBytes points into the shared string's own buffer instead of copying it. This heap
    // shared_ptr, passed as the free function's data, keeps that buffer alive until GLib frees the
    // bytes, which can happen after this function returns.
    auto* keep = new std::shared_ptr<const std::string>(file->bytes);
    GBytes* bytes = g_bytes_new_with_free_func(
        (*keep)->data(), (*keep)->size(),
        [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); }, keep);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    std::string type = app_content_type(*rel);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    // Without the header the page sees no content-type on fetch responses.
    SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(out, "Content-Type", type.c_str());
    soup_message_headers_append(out, "Cache-Control", "no-cache");
    webkit_uri_scheme_response_set_http_headers(response, out);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // These unrefs drop only this function's own references, once the response has been handed to
    // WebKit.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace

// The scheme name is copied into a std::string because a string_view need not end in a NUL
// character.
void register_app_scheme(WebKitWebContext* context, std::function<bool(WebKitWebView*)> may_load) {
    webkit_web_context_register_uri_scheme(context, std::string(kAppScheme).c_str(), serve,
                                           new MayLoad(std::move(may_load)),
                                           [](gpointer data) { delete static_cast<MayLoad*>(data); });
}

}  // namespace kelvane::gtk
