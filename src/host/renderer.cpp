#include "host/renderer.hpp"

#include <filesystem>
#include <system_error>

#include <glib.h>

namespace kestrun::host {

namespace {

bool has_render_node()
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (entry.path().filename().string().starts_with("renderD"))
            return true;
    }
    return false;
}

} // namespace

void choose_renderer()
{
    // Without a GPU render node WebKit's DMA-BUF renderer can only draw with software OpenGL, which on
    // such machines (virtual machines, remote and headless X servers) costs about 140 MB more memory and
    // a slower start than its shared-memory fallback, for the same picture. A value the user set wins.
    // Delete this once WebKit picks the fallback itself on machines without a render node.
    if (!has_render_node())
        g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

} // namespace kestrun::host
