/*
 * Builds the process's AppContext once from the embedded front-end files. It refuses files without
 * /index.html, derives the content policy from the files' script hashes and the preload links from
 * the files, and fixes the window, icon and page origin.
 */
#include "host/app_context.hpp"

#include "host/content_policy.hpp"
#include "host/preload_links.hpp"

namespace kestrun::host {

namespace {

constexpr int icon_size = 32;
constexpr std::uint8_t window_icon_rgba[] = {
#include "window_icon.inc"
};
// The icon must hold 32 × 32 pixels at 4 bytes each, which is 4,096 bytes, matching the span that
// WindowIcon reads.
static_assert(sizeof window_icon_rgba == icon_size * icon_size * 4);

// Chosen at compile time: KESTRUN_DEV_SERVER selects dev_server_origin, and its absence selects
// the embedded origin.
PageOrigin page_origin()
{
#ifdef KESTRUN_DEV_SERVER
    return dev_server_origin();
#else
    return embedded_page_origin();
#endif
}

} // namespace

Result<AppContext> build_app_context(EmbeddedFiles files)
{
    if (!find_file(files, "/index.html"))
        return fail("the embedded front end has no index.html");
    // The policy and preloads are computed here because files is moved into the context below.
    auto policy = page_content_policy(files.script_hashes);
    auto preloads = page_preload_links(files);
    return AppContext{
        .core = app::build_static_config(),
        .window =
            {
                .label = "main",
                .title = "Kestrun Launcher",
                .width = 1180,
                .height = 740,
                .min_width = 1000,
                .min_height = 640,
                .background = {10, 15, 28, 255},
                .decorations = false,
            },
        .icon = {icon_size, window_icon_rgba},
        .page = page_origin(),
        .content_security_policy = std::move(policy),
        .preload_links = std::move(preloads),
        .files = std::move(files),
    };
}

} // namespace kestrun::host
