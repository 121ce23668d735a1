/*
 * Reads and sets each game's official release feed in the settings, and lists the feed's releases.
 * `enabled_feed` is the gate that the other commands pass through: it checks the game id, then
 * refuses a game with no feed or with a turned-off one.
 */
#include "github/feed_commands.hpp"

#include "core/app.hpp"
#include "core/games.hpp"
#include "github/release_info.hpp"
#include "versions/build_refs.hpp"

namespace kestrun::github {

Result<OfficialSettings> enabled_feed(const AppState& state, std::string_view game)
{
    TRY(check_game_id(game));
    auto feed = feed_for_game(state.settings_snapshot(), game);
    if (!feed)
        return fail("This game has no releases yet.");
    if (!feed->enabled)
        return fail("Official releases are turned off.");
    return *feed;
}

Result<void> set_official_config(App& app, const commands::Arguments& args)
{
    auto game = TRY(args.text("game"));
    auto enabled = TRY(args.flag("enabled"));
    auto owner = TRY(args.text("owner"));
    auto repo = TRY(args.text("repo"));
    TRY(check_game_id(game));
    if (!is_valid_feed_name(owner) || !is_valid_feed_name(repo))
        return fail(feed_name_message);
    // insert_or_assign replaces any earlier feed of the game, so a second call overwrites owner,
    // repo and the flag.
    TRY(app.state().update_settings([&](Settings& settings) -> Result<void> {
        settings.feeds.insert_or_assign(game, OfficialSettings{enabled, owner, repo});
        return {};
    }));
    return {};
}

commands::Reply official_releases(App& app, const commands::Arguments& args)
{
    auto game = TRY(args.text("game"));
    auto feed = TRY(enabled_feed(app.state(), game));
    auto releases = TRY(fetch_releases(app.config(), feed));
    auto official_folder = versions::builds_folder(app.state().current_data_root(), VersionSource::Official);
    auto list = json::Json::array();
    // next_release_info takes releases off the front of `rest` and skips drafts, so the loop ends
    // once the span is used up.
    std::span<const GhRelease> rest(releases);
    while (auto info = next_release_info(rest, official_folder, game))
        list.push_back(release_info_json(*info));
    return list;
}

} // namespace kestrun::github
