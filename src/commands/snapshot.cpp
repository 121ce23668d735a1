/*
 * Builds the JSON views the page draws from. build_snapshot reads the current data folder and the
 * settings once, then derives the active builds, the feeds, the playable games, the running job
 * and game, and any pending launcher update from those same values. game_status gives the same
 * kind of view for one game: its extracted data, whether that data is stale, and a job only if the
 * job is that game's.
 */
#include "commands/snapshot.hpp"

#include "core/app.hpp"
#include "core/games.hpp"
#include "extractor/formats.hpp"
#include "updates/launcher_update.hpp"
#include "versions/build_list.hpp"

namespace kestrun::commands {

namespace {

// An absent text becomes JSON null.
json::Json or_null(const std::optional<std::string>& text) { return text ? json::Json(*text) : json::Json(); }

json::Json active_version_json(const fs::path& data_root, const Settings& settings, const std::string& game,
                               const VersionRef& ref)
{
    auto build = versions::resolve_chosen_build(data_root, settings, game);
    json::Json entry{{"ref", write_version_ref(ref)}};
    if (build) {
        entry["version"] = build->manifest.version;
        entry["game"] = build->manifest.game;
        entry["data_format"] = build->manifest.data_format;
        // The keys are present in both branches, so the page always gets the same shape and reads
        // a failure from "problem".
        entry["problem"] = nullptr;
    } else {
        entry["version"] = nullptr;
        entry["game"] = nullptr;
        entry["data_format"] = nullptr;
        entry["problem"] = build.error();
    }
    return entry;
}

json::Json launcher_update_json(updates::LauncherUpdate& slot)
{
    auto notice = updates::pending_update_notice(slot);
    // Null when no update is pending.
    return notice ? updates::serialize_update_notice(*notice) : json::Json();
}

} // namespace

json::Json job_ref_json(const std::optional<JobRef>& job)
{
    // No job becomes JSON null.
    if (!job)
        return nullptr;
    return {{"job", job->job}, {"kind", write_job_kind(job->kind)}, {"game", job->game}};
}

json::Json build_snapshot(App& app)
{
    AppState& state = app.state();
    auto data_root = state.current_data_root();
    // The settings are taken once, so every part of the snapshot comes from the same settings even
    // if they change while it is built.
    auto settings = state.settings_snapshot();

    auto actives = json::Json::object();
    for (const auto& [game, ref] : settings.active_versions)
        actives[game] = active_version_json(data_root, settings, game, ref);
    auto feeds = json::Json::object();
    for (auto game : game_ids) {
        auto feed = feed_for_game(settings, game);
        // Every game id gets an entry, and a game without a feed gets null.
        feeds[std::string(game)] = feed ? official_settings_json(*feed) : json::Json();
    }
    auto playable = versions::playable_games(data_root, settings);

    return {{"launcher_version", app.config().identity.version},
            {"platform", "linux"},
            {"data_root", data_root.native()},
            {"default_data_root", state.default_data_root().native()},
            {"settings", settings_json(settings)},
            {"actives", std::move(actives)},
            {"playable", std::move(playable)},
            {"feeds", std::move(feeds)},
            {"job", job_ref_json(state.running_job())},
            {"game_running", or_null(state.running_game())},
            {"launcher_update", launcher_update_json(app.launcher_update())}};
}

// The arguments are not read.
Reply get_snapshot(App& app, const Arguments&) { return build_snapshot(app); }

Reply game_status(App& app, const Arguments& args)
{
    auto game = TRY(args.text("game"));
    TRY(check_game_id(game));
    AppState& state = app.state();
    auto data_root = state.current_data_root();
    auto settings = state.settings_snapshot();

    auto data_dir = game_data_dir(data_root, game);
    auto info = extractor::read_extract_info(data_dir);
    auto build = versions::resolve_chosen_build(data_root, settings, game);
    // Stale only when both are known and differ: extracted format 3 with a build expecting 4 is
    // stale, while no extracted data or no resolvable build gives false.
    bool stale = info && build && build->manifest.data_format != info->data_format;
    auto job = state.running_job();
    // A job that belongs to another game is dropped, so "job" is null for this game.
    if (job && job->game != game)
        job.reset();

    return json::Json{{"game", game},
                      {"data_dir", data_dir.native()},
                      {"installed", info.has_value()},
                      {"info", info ? extractor::extract_info_json(*info) : json::Json()},
                      {"stale", stale},
                      {"expected_format", build ? json::Json(build->manifest.data_format) : json::Json()},
                      {"active_version", build ? json::Json(build->manifest.version) : json::Json()},
                      {"job", job_ref_json(job)},
                      {"running", state.running_game() == game},
                      {"export_dir", state.export_dir_of(data_root, game).native()}};
}

} // namespace kestrun::commands
