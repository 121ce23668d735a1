/*
 * Checks a game id against the fixed list of ids and builds each game's folders under the data
 * root: games/<id>/data, its sibling data.staging, and the exports folder inside data.
 */
#include "core/games.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace kestrun {

Result<void> check_game_id(std::string_view game)
{
    if (std::find(game_ids.begin(), game_ids.end(), game) == game_ids.end())
        return fail(fmt::format("Unknown game \"{}\"", game));
    return {};
}

fs::path game_data_dir(const fs::path& data_root, std::string_view game) { return data_root / "games" / game / "data"; }

fs::path game_staging_dir(const fs::path& data_root, std::string_view game)
{
    return data_root / "games" / game / "data.staging";
}

fs::path default_export_dir(const fs::path& data_root, std::string_view game)
{
    return game_data_dir(data_root, game) / "exports";
}

} // namespace kestrun
