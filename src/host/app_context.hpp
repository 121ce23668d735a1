#pragma once

#include "core/result.hpp"
#include "core/static_config.hpp"
#include "host/embedded_files.hpp"
#include "host/page_origin.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace kestrun::host {

struct Rgba {
    std::uint8_t red, green, blue, alpha;
};

struct WindowConfig {
    std::string label;
    std::string title;
    int width, height;
    int min_width, min_height;
    Rgba background;
    bool decorations;
};

struct WindowIcon {
    int size;
    std::span<const std::uint8_t> rgba; // rows from the top, 4 bytes a pixel
};

// Everything the host needs before the loop starts, built once per process and never changed.
struct AppContext {
    app::StaticConfig core;
    WindowConfig window;
    WindowIcon icon;
    PageOrigin page;
    std::string content_security_policy;
    std::string preload_links; // the entry page's Link header, or empty
    EmbeddedFiles files;
};

Result<AppContext> build_app_context(EmbeddedFiles files);

} // namespace kestrun::host
