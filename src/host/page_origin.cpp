/*
 * Builds the two page origins and checks a URI against one by scheme, host and port.
 */
#include "host/page_origin.hpp"

#include <glib.h>

namespace kestrun::host {

PageOrigin embedded_page_origin()
{
    // The embedded scheme names no port, so the port is -1, which matches what GUri reports for
    // such a URI.
    return {std::string(embedded_scheme), "app", -1, std::string(embedded_scheme) + "://app/"};
}

PageOrigin dev_server_origin() { return {"http", "127.0.0.1", 1420, "http://127.0.0.1:1420/"}; }

bool is_same_origin(const PageOrigin& origin, std::string_view uri)
{
    g_autoptr(GUri) parsed = g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_NONE, nullptr);
    // A URI without a host, such as "about:blank", never matches.
    if (!parsed || !g_uri_get_host(parsed))
        return false;
    return g_ascii_strcasecmp(g_uri_get_scheme(parsed), origin.scheme.c_str()) == 0 &&
           g_ascii_strcasecmp(g_uri_get_host(parsed), origin.host.c_str()) == 0 &&
           g_uri_get_port(parsed) == origin.port;
}

} // namespace kestrun::host
