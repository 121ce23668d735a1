/*
 * Builds the page's view of the builds on disk and in the settings. scan_versions lists each
 * source's folder through list_source, then the user-added entries, and passes each one through
 * check_listed, which fills an unchecked_info and then runs check_files on the manifest and both
 * executables. describe_version runs the same checks and adds the runtime probe. playable_games
 * and check_game_supported take their game list from a fresh scan on every call.
 */
#include "versions/build_list.hpp"

#include "core/games.hpp"
#include "versions/build_refs.hpp"
#include "versions/runtime_probe.hpp"

#include <algorithm>

namespace kestrun::versions {

namespace {

// The id is the folder's name as text, and folder is its full path.
struct ListedFolder {
    std::string id;
    fs::path folder;
};

// A missing or unreadable builds folder gives an empty list. An entry is listed only when its name
// is a valid id and it holds a manifest file.
std::vector<ListedFolder> list_source(const fs::path& data_root, VersionSource source)
{
    std::vector<ListedFolder> listed;
    std::error_code error;
    auto parent = builds_folder(data_root, source);
    fs::directory_iterator entries(parent, error);
    if (error)
        return listed;
    // The error-code increment keeps a failing entry from throwing. The check at the top of the
    // loop then ends the listing with what was gathered so far.
    for (auto it = fs::begin(entries); it != fs::end(entries); it.increment(error)) {
        if (error)
            break;
        auto id = display_path(it->path().filename());
        std::error_code ignored;
        // An entry whose manifest cannot be examined is skipped, not reported.
        if (is_valid_version_id(id) && fs::is_regular_file(it->path() / manifest_file, ignored))
            listed.push_back({std::move(id), it->path()});
    }
    // Descending byte order; std::string compares its bytes as unsigned characters.
    std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.id > b.id; });
    return listed;
}

// managed follows from the ref alone. Manifest, runtime and problem are left empty for the checks
// to fill.
VersionInfo unchecked_info(VersionRef ref, fs::path folder, bool active)
{
    VersionInfo info;
    info.ref = std::move(ref);
    info.path = std::move(folder);
    info.active = active;
    info.managed = is_managed(info.ref);
    return info;
}

// The manifest and executable checks. A build that fails them still shows its manifest when that
// reads, so the page can name the build whose runtime or extractor is missing.
std::optional<ResolvedBuild> check_files(VersionInfo& info)
{
    // On failure the problem is load_build's error. A second read of the manifest keeps it visible
    // when only an executable is missing. A manifest that breaks a rule fails both reads and shows
    // nothing.
    auto build = load_build(info.ref, info.path);
    if (build) {
        info.manifest = build->manifest;
        return std::move(build).value();
    }
    info.problem = build.error();
    if (auto manifest = read_manifest(info.path))
        info.manifest = std::move(manifest).value();
    return std::nullopt;
}

// The resolved build is dropped and the runtime is not probed, so a scan does not run any build.
VersionInfo check_listed(const Settings& settings, VersionRef ref, fs::path folder)
{
    auto active = is_version_active(settings, ref);
    auto info = unchecked_info(std::move(ref), std::move(folder), active);
    check_files(info);
    return info;
}

} // namespace

// Each absent optional becomes JSON null.
json::Json version_info_json(const VersionInfo& info)
{
    return {{"ref", write_version_ref(info.ref)},
            {"path", info.path.native()},
            {"manifest", info.manifest ? manifest_json(*info.manifest) : json::Json()},
            {"runtime", info.runtime ? runtime_version_json(*info.runtime) : json::Json()},
            {"problem", info.problem ? json::Json(*info.problem) : json::Json()},
            {"active", info.active},
            {"managed", info.managed}};
}

Result<std::string> write_version_info(const VersionInfo& info) { return json::write_compact(version_info_json(info)); }

// The probe runs only after the files pass. A probe failure fills problem and leaves runtime
// empty.
VersionInfo describe_version(VersionRef ref, fs::path folder, bool active)
{
    auto info = unchecked_info(std::move(ref), std::move(folder), active);
    auto build = check_files(info);
    if (!build)
        return info;
    auto runtime = probe_runtime(*build);
    if (runtime)
        info.runtime = std::move(runtime).value();
    else
        info.problem = runtime.error();
    return info;
}

std::vector<VersionInfo> scan_versions(const fs::path& data_root, const Settings& settings)
{
    std::vector<VersionInfo> builds;
    for (auto source : {VersionSource::Official, VersionSource::Development})
        for (auto& listed : list_source(data_root, source))
            builds.push_back(check_listed(settings, {source, std::move(listed.id)}, std::move(listed.folder)));
    // A user-added entry uses its path both as the id and as the folder. A folder that has gone is
    // reported by check_files as a missing manifest.
    for (const auto& entry : settings.dev_versions)
        builds.push_back(check_listed(settings, {VersionSource::Development, entry.path}, entry.path));
    return builds;
}

std::vector<std::string> playable_games(const fs::path& data_root, const Settings& settings)
{
    // nr1 and nr2 are always offered, even with no build for them. Other games appear once each,
    // however many builds name them.
    std::vector<std::string> games = {"nr1", "nr2"};
    for (const auto& build : scan_versions(data_root, settings)) {
        // A build with a readable manifest counts even when its runtime is missing, because
        // check_files still sets the manifest.
        if (!build.manifest)
            continue;
        const auto& game = build.manifest->game;
        if (check_game_id(game) && std::find(games.begin(), games.end(), game) == games.end())
            games.push_back(game);
    }
    return games;
}

Result<void> check_game_supported(const AppState& state, std::string_view game)
{
    // The id is checked first, so an unknown id is refused before any disk scan.
    TRY(check_game_id(game));
    auto data_root = state.current_data_root();
    auto settings = state.settings_snapshot();
    auto games = playable_games(data_root, settings);
    if (std::find(games.begin(), games.end(), game) == games.end())
        return fail("This game is not supported yet.");
    return {};
}

} // namespace kestrun::versions
