#pragma once

#include <string>
#include <string_view>

namespace kestrun::host {

// Where the launcher's page comes from: the embedded files under the program's own scheme, or, in a
// development build, the front end's development server. Only this origin may call the bridge or be shown.
struct PageOrigin {
    std::string scheme;
    std::string host;
    int port; // -1 when the address names none
    std::string start_uri;
};

inline constexpr std::string_view embedded_scheme = "kestrun";

PageOrigin embedded_page_origin();
PageOrigin dev_server_origin();

// Scheme, host and port compared exactly (scheme and host without regard to letter case).
bool is_same_origin(const PageOrigin& origin, std::string_view uri);

} // namespace kestrun::host
