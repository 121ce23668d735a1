/*
 * Answers each request under the embedded scheme from the front end held in memory. serve maps an
 * empty path or "/" to "/index.html" and looks the file up only when the request's URI has the
 * embedded page's origin. It then inflates the file and replies 200 with headers from
 * response_headers. A missing or foreign file gets a 404 with an empty body, and a file that
 * cannot be inflated ends the request with an error. finish is where a status, body and headers
 * become the engine's response.
 */
#include "host/scheme.hpp"

#include "host/content_type.hpp"
#include "host/glib_ptr.hpp"

#include <string>

#include <libsoup/soup.h>

namespace kestrun::host {

namespace {

// The body's length is passed along with the stream; only the numeric status is set, with no
// reason phrase.
void finish(WebKitURISchemeRequest* request, int status, GBytes* body, SoupMessageHeaders* headers)
{
    auto stream = GObjectPtr<GInputStream>(g_memory_input_stream_new_from_bytes(body));
    auto response = GObjectPtr<WebKitURISchemeResponse>(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body))));
    webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
    // The engine wants the type twice: the bare media type decides whether the frame can show the
    // response at all, and the header is what scripts and style sheets are checked against.
    webkit_uri_scheme_response_set_content_type(response.get(),
                                                soup_message_headers_get_content_type(headers, nullptr));
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// A zero-length body still carries a plain-text Content-Type, since finish reads the type back
// from the headers.
void finish_not_found(WebKitURISchemeRequest* request)
{
    g_autoptr(GBytes) empty = g_bytes_new_static("", 0);
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", "text/plain; charset=utf-8");
    finish(request, 404, empty, headers);
}

// For example "/index.html" gets its type, the security policy and, when any are configured, the
// preload links, while "/app.js" gets only its type.
SoupMessageHeaders* response_headers(const AppContext& app_context, const std::string& path)
{
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    auto type = std::string(content_type_for(path));
    soup_message_headers_replace(headers, "Content-Type", type.c_str());
    if (path.ends_with(".html")) {
        soup_message_headers_replace(headers, "Content-Security-Policy", app_context.content_security_policy.c_str());
        if (!app_context.preload_links.empty())
            soup_message_headers_replace(headers, "Link", app_context.preload_links.c_str());
    }
    return headers;
}

void serve(WebKitURISchemeRequest* request, gpointer data)
{
    const auto& app_context = *static_cast<const AppContext*>(data);
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/")
        path = "/index.html";
    // A request from any other origin is answered as if the file did not exist, without looking it
    // up.
    const auto* file = is_same_origin(embedded_page_origin(), webkit_uri_scheme_request_get_uri(request))
                           ? find_file(app_context.files, path)
                           : nullptr;
    if (!file) {
        finish_not_found(request);
        return;
    }
    auto inflate_start = g_get_monotonic_time();
    auto content = inflate(*file);
    // A stored file that fails to inflate is reported as invalid data carrying its message, not as
    // a 404.
    if (!content) {
        g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, content.error().c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        return;
    }
    g_debug("scheme serves %s, %zu bytes, inflated in %" G_GINT64_FORMAT " us", path.c_str(), content->size(),
            g_get_monotonic_time() - inflate_start);
    g_autoptr(GBytes) body = g_bytes_new_take(content->data(), content->size());
    finish(request, 200, body, response_headers(app_context, path));
}

} // namespace

void register_embedded_scheme(WebKitWebContext* context, const AppContext& app_context)
{
    // serve receives app_context as its user data on every request, and nothing is set to release
    // it.
    webkit_web_context_register_uri_scheme(context, embedded_scheme.data(), serve,
                                           const_cast<AppContext*>(&app_context), nullptr);
    // A secure origin, as https would be: module scripts, fetch and crypto behave as they do on the web.
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, embedded_scheme.data());
}

} // namespace kestrun::host
