#include "github/download.hpp"

#include "core/app.hpp"
#include "core/busy.hpp"
#include "core/https.hpp"
#include "core/unique_fd.hpp"
#include "github/feed_commands.hpp"
#include "github/releases.hpp"
#include "versions/build_refs.hpp"
#include "versions/build_swap.hpp"
#include "versions/ended_installs.hpp"
#include "versions/zip_commands.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>

namespace kestrun::github {

namespace {

struct Download {
    std::string game;
    std::string version;
    GhAsset asset;
};

Result<GhAsset> find_asset(const std::vector<GhRelease>& releases, const std::string& version)
{
    auto release = std::find_if(releases.begin(), releases.end(),
                                [&](const GhRelease& candidate) { return candidate.tag_name == version; });
    if (release == releases.end())
        return fail(fmt::format("Release {} not found", version));
    auto asset = pick_asset(release->assets);
    if (!asset)
        return fail("This release has no download for your system.");
    return *asset;
}

// The asset's name becomes a file name in the download folder: it must name no other place.
Result<void> check_asset_name(const std::string& name)
{
    if (name.find_first_of("/\\") != std::string::npos || name.starts_with('.'))
        return fail(fmt::format("refusing odd asset name \"{}\"", name));
    return {};
}

void report_progress(Host& host, const Download& download, std::uint64_t done, std::uint64_t total)
{
    json::Json payload = {{"game", download.game}, {"version", download.version}, {"done", done}, {"total", total}};
    if (auto text = json::write_compact(payload))
        host.emit("download://progress", std::move(text).value());
}

// Streams the asset into <name>.part, one progress event per chunk, and renames it to <name> at the end.
// A .part that could not be written whole is removed: the disk is most likely full, and a partial file
// left there would keep it full for the settings and installs that come next. Other failures keep it.
Result<fs::path> fetch_asset(App& app, const Download& download, const fs::path& folder)
{
    const auto& asset = download.asset;
    auto part = folder / (asset.name + ".part");
    UniqueFd file;
    std::uint64_t done = 0;
    std::uint64_t total = asset.size;
    https::Receiver receiver{
        .on_head = [&](const https::Head& head) -> Result<void> {
            if (head.status >= 400 && head.status <= 599)
                return fail(fmt::format("Download failed: HTTP status {}", https::status_text(head.status)));
            total = head.content_length.value_or(asset.size);
            file = TRY(create_fresh_file(part));
            return {};
        },
        .on_body = [&](std::string_view chunk) -> Result<void> {
            if (auto written = write_all(file.get(), chunk); !written) {
                file.reset();
                std::error_code ignored;
                fs::remove(part, ignored);
                return written;
            }
            done += chunk.size();
            report_progress(app.host(), download, done, total);
            return {};
        },
    };
    const auto& config = app.config();
    auto outcome = https::get(
        {asset.browser_download_url, {user_agent_header(config)}, config.extra_ca_file, config.network_limits},
        receiver);
    if (outcome.failure && outcome.failure->source == https::Failure::Source::Receiver)
        return fail(outcome.failure->text);
    if (outcome.failure)
        return fail(fmt::format("Download failed: {}", outcome.failure->text));
    if (::close(file.release()) != 0)
        return fail(os_error_text(errno));
    auto finished = folder / asset.name;
    std::error_code error;
    fs::rename(part, finished, error);
    if (error)
        return fail(error.message());
    return finished;
}

} // namespace

commands::Reply download_official(App& app, const commands::Arguments& args)
{
    auto game = TRY(args.text("game"));
    auto version = TRY(args.text("version"));
    AppState& state = app.state();
    auto feed = TRY(enabled_feed(state, game));
    TRY(refuse_while_busy(state));
    auto releases = TRY(fetch_releases(app.config(), feed));
    Download download{game, version, TRY(find_asset(releases, version))};

    // Held from before the data folder is read until the build is in place; a data-folder move is refused
    // meanwhile.
    auto installing = state.install_gate().begin_install();
    auto data_root = state.current_data_root();
    auto id = fmt::format("{}-{}", game, version);
    TRY(versions::version_dir(data_root, state.settings_snapshot().dev_versions, {VersionSource::Official, id}));
    auto official_folder = versions::builds_folder(data_root, VersionSource::Official);
    auto download_folder = versions::download_folder_of(official_folder);
    TRY(check_asset_name(download.asset.name));
    TRY(make_folder(download_folder, data_root));

    auto zip = TRY(fetch_asset(app, download, download_folder));
    versions::settle_builds_folder(official_folder, state.kept_folders());
    auto installed = TRY(install_download_task(zip, data_root, game, version));
    return versions::installed_build_json(state, std::move(installed));
}

Result<versions::InstalledBuild> install_download_task(const fs::path& zip, const fs::path& data_root,
                                                       const std::string& game, const std::string& version)
{
    auto installed = versions::install_build_zip(zip, VersionSource::Official, data_root, version, game);
    std::error_code ignored;
    fs::remove(zip, ignored);
    fs::remove(zip.parent_path(), ignored); // only when empty: another download may be under way
    return installed;
}

} // namespace kestrun::github
