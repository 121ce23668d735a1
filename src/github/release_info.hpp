#pragma once

#include "github/releases.hpp"

#include <span>

namespace kestrun::github {

// One release as the page's release list and version picker show it.
struct ReleaseInfo {
    std::string version;
    std::string date;
    std::string changes;
    std::string url;
    bool prerelease = false;
    std::optional<GhAsset> asset;
    // The folder id under versions/official of this release's installed build.
    std::optional<std::string> id;
};

json::Json release_info_json(const ReleaseInfo& info);

// The next release of the list that is not a draft, taken off the front of `releases`; none at the end.
std::optional<ReleaseInfo> next_release_info(std::span<const GhRelease>& releases, const fs::path& official_folder,
                                             std::string_view game);

// At most three lines of the release notes, their list and heading marks left out, in one short line.
std::string changes_summary(std::string_view body);

} // namespace kestrun::github
