#include "commands/uninstall_game.hpp"

#include "core/app.hpp"
#include "core/busy.hpp"
#include "core/games.hpp"
#include "versions/build_list.hpp"

#include <fmt/format.h>

namespace kestrun::commands {

Reply uninstall_game(App& app, const Arguments& args)
{
    auto game = TRY(args.text("game"));
    AppState& state = app.state();
    TRY(versions::check_game_supported(state, game));
    TRY(refuse_while_busy(state));
    auto data_root = state.current_data_root();
    // The data first: a failure there leaves the staging folder as it was.
    for (const auto& folder : {game_data_dir(data_root, game), game_staging_dir(data_root, game)}) {
        std::error_code error;
        fs::remove_all(folder, error);
        if (error)
            return fail(fmt::format("Could not remove {}: {}", display_path(folder), error.message()));
    }
    return json::Json();
}

} // namespace kestrun::commands
