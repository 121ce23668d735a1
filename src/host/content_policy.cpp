#include "host/content_policy.hpp"

#include "host/page_origin.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace kestrun::host {

namespace {

constexpr std::string_view base_policy = "default-src 'self'; img-src 'self' asset: data: blob:; style-src 'self' "
                                         "'unsafe-inline'; font-src 'self' data:; connect-src 'self' ipc:";

} // namespace

std::string page_content_policy(std::span<const std::string> script_sources)
{
    // The bridge's messages travel inside the engine, not over a network origin: the host's IPC origin
    // is the page's own, so no address outside the program is opened to the page.
    auto ipc_origin = embedded_page_origin().start_uri;
    ipc_origin.pop_back();
    auto policy = fmt::format("{} {}; script-src 'self'", base_policy, ipc_origin);
    if (!script_sources.empty())
        policy += fmt::format(" {}", fmt::join(script_sources, " "));
    return policy;
}

} // namespace kestrun::host
