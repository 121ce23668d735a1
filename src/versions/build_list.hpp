#pragma once

#include "core/app_state.hpp"
#include "versions/manifest.hpp"

#include <optional>
#include <string>
#include <vector>

namespace kestrun::versions {

// One build as the page sees it.
struct VersionInfo {
    VersionRef ref;
    fs::path path;
    std::optional<Manifest> manifest;
    std::optional<RuntimeVersion> runtime;
    std::optional<std::string> problem;
    bool active = false;
    bool managed = true;
};

json::Json version_info_json(const VersionInfo& info);
// The compact JSON of the info, or "path contains invalid UTF-8 characters".
Result<std::string> write_version_info(const VersionInfo& info);

// Every build: official folders, then development folders (each in descending byte order of the id),
// then the user-added folders in the order they were added. Checks manifests and executables only.
std::vector<VersionInfo> scan_versions(const fs::path& data_root, const Settings& settings);

// The full check of one build: the manifest, both executables, then the runtime's own answer.
// Blocks for as long as the runtime probe takes (up to about 10 s).
VersionInfo describe_version(VersionRef ref, fs::path folder, bool active);

// nr1 and nr2, then every other known game that a listed build's manifest names.
std::vector<std::string> playable_games(const fs::path& data_root, const Settings& settings);

// 'Unknown game "{}"' for an unknown id, "This game is not supported yet." for one no build plays.
Result<void> check_game_supported(const AppState& state, std::string_view game);

} // namespace kestrun::versions
