#include "launch/outliving_game.hpp"

#include "core/games.hpp"
#include "launch/exit_watcher.hpp"

#include <chrono>
#include <thread>

namespace kestrun::launch {

namespace {

// What the watcher of a game it cannot wait for is handed: it watches the game's mark instead of the process.
struct OutlivingGame {
    Host* host;
    std::shared_ptr<GameSlot> slot;
    std::string game;
    GameMark mark;
};

// The same poll as for a game of this run's own, but with no exit code to tell and no log line to add: how the game
// ended is not known.
void watch_outliving_game(OutlivingGame in)
{
    using namespace std::chrono_literals;
    fs::path log;
    {
        // Let go before the slot is empty: a launch that follows must find the mark free.
        auto mark = std::move(in.mark);
        while (mark.game_runs())
            std::this_thread::sleep_for(200ms);
        log = mark.recorded_log();
    }
    {
        std::lock_guard guard(in.slot->lock);
        in.slot->game.reset();
    }
    report_game_exit(*in.host, in.game, log, std::nullopt);
}

} // namespace

void adopt_outliving_games(App& app)
{
    auto& state = app.state();
    auto root = state.current_data_root();
    auto slot = state.game_slot();
    std::lock_guard guard(slot->lock);
    // One game runs at a time: the first found is the one.
    for (auto game : game_ids)
        if (auto mark = GameMark::open_existing(game_data_dir(root, game).parent_path()); mark && mark->game_runs()) {
            adopt_game(app, slot, std::string(game), std::move(*mark));
            return;
        }
}

void adopt_game(App& app, const std::shared_ptr<GameSlot>& slot, std::string game, GameMark mark)
{
    slot->game = game;
    auto watch = std::make_shared<OutlivingGame>(OutlivingGame{&app.host(), slot, std::move(game), std::move(mark)});
    if (!app.threads().start("game watcher", [watch] { watch_outliving_game(std::move(*watch)); }))
        slot->game.reset();
}

} // namespace kestrun::launch
