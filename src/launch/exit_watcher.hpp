#pragma once

#include "core/app_state.hpp"
#include "core/child_process.hpp"
#include "core/host.hpp"

#include <memory>
#include <string>

namespace kestrun::launch {

// What the watcher of one launch is handed; it owns the game's process.
struct WatchInputs {
    Host* host;
    std::shared_ptr<GameSlot> slot;
    std::string game;
    fs::path log;
    ChildProcess process;
    bool restore_window = false;
};

// Waits for the game to end, empties the running-game slot, finishes the log, brings the window
// back when it was minimised for the game and emits "game://exited".
void watch_game_exit(WatchInputs inputs);

} // namespace kestrun::launch
