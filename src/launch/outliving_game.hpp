#pragma once

#include "core/app.hpp"
#include "core/app_state.hpp"
#include "launch/game_mark.hpp"

#include <memory>
#include <string>

namespace kestrun::launch {

// A game that an earlier launcher on this data folder started and that still runs counts as running here too: the
// running-game slot holds it from the start on, so that every rule that refuses work while the game runs refuses it,
// until a watcher sees that nothing holds its mark any more. Runs in the set-up step, before any command.
void adopt_outliving_games(App& app);

// Counts the game whose mark still runs as running, in the slot that the caller holds locked, and watches it. A
// watcher that cannot be started leaves the slot empty: nothing would ever empty it.
void adopt_game(App& app, const std::shared_ptr<GameSlot>& slot, std::string game, GameMark mark);

} // namespace kestrun::launch
