#include "commands/uninstall_game.hpp"

#include "core/app.hpp"
#include "core/busy.hpp"
#include "core/games.hpp"
#include "core/leftovers.hpp"
#include "versions/build_list.hpp"

namespace kestrun::commands {

Reply uninstall_game(App& app, const Arguments& args)
{
    auto game = TRY(args.text("game"));
    AppState& state = app.state();
    TRY(versions::check_game_supported(state, game));
    TRY(refuse_while_busy(state));
    auto data_root = state.current_data_root();
    remove_abandoned(game_data_dir(data_root, game).parent_path(), aside_tag, state.kept_folders());
    // Each folder's name goes in one step before its long removal, so that a launcher that ends meanwhile leaves
    // the game whole or not installed, never half its files. The staging folder goes first: data set aside
    // while a staging folder and an older copy stay would pass for a commit cut short at the next start.
    for (const auto& folder : {game_staging_dir(data_root, game), game_data_dir(data_root, game)})
        TRY(removal_answer(folder, remove_tree_at_once(folder, aside_tag)));
    return json::Json();
}

} // namespace kestrun::commands
