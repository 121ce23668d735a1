/*
 * Maps a file path to a Content-Type by checking its ending against a fixed table, falling back to
 * application/octet-stream when nothing matches.
 */
#include "host/content_type.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace kestrun::host {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 13> types{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".webp", "image/webp"},
    {".jpg", "image/jpeg"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".txt", "text/plain; charset=utf-8"},
    {".wasm", "application/wasm"},
}};

} // namespace

std::string_view content_type_for(std::string_view path)
{
    // The match is case-sensitive and the first suffix in table order wins, so "logo.PNG" matches
    // nothing and is sent as application/octet-stream.
    auto found = std::ranges::find_if(types, [&](const auto& type) { return path.ends_with(type.first); });
    return found == types.end() ? "application/octet-stream" : found->second;
}

} // namespace kestrun::host
