#pragma once

#include "core/settings.hpp"
#include "core/static_config.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrun::github {

// One downloadable file of a release.
struct GhAsset {
    std::string name;
    std::uint64_t size;
    std::string browser_download_url;
};

json::Json asset_json(const GhAsset& asset);

// One release of the GitHub REST API's release list, as far as the launcher reads it.
struct GhRelease {
    std::string tag_name;
    std::optional<std::string> name;
    std::optional<std::string> body;
    std::optional<std::string> published_at;
    std::string html_url;
    bool draft = false;
    bool prerelease = false;
    std::vector<GhAsset> assets;
};

// Letters, digits, "-", "_" and "." only, and not empty: a name that cannot change the request's path.
bool is_valid_feed_name(std::string_view text);
extern const char* const feed_name_message;

// The first page (up to 50) of the repository's releases, newest first as the API answers them.
Result<std::vector<GhRelease>> fetch_releases(const app::StaticConfig& config, const OfficialSettings& feed);
// The answer read as a release list (release_list.cpp).
Result<std::vector<GhRelease>> parse_releases(std::string_view text);

// The release's .zip for Linux on this kind of machine: one marked x86-64 first, else one without an
// architecture; one marked only for Arm never.
std::optional<GhAsset> pick_asset(const std::vector<GhAsset>& assets);

// The header that names the launcher to GitHub: "kestrun-launcher/0.3.0".
std::string user_agent_header(const app::StaticConfig& config);

} // namespace kestrun::github
