#pragma once

#include "core/app_state.hpp"
#include "core/child_process.hpp"
#include "core/host.hpp"
#include "launch/game_mark.hpp"

#include <memory>
#include <optional>
#include <string>

namespace kestrun::launch {

// What the watcher of one launch is handed; it owns the game's process, and the game's mark, which it holds
// until the game has ended.
struct WatchInputs {
    Host* host;
    std::shared_ptr<GameSlot> slot;
    std::string game;
    fs::path log;
    ChildProcess process;
    bool restore_window = false;
    std::optional<GameMark> mark;
};

// Waits for the game to end, empties the running-game slot, finishes the log, brings the window
// back when it was minimised for the game and emits "game://exited".
void watch_game_exit(WatchInputs inputs);

// Looks for the message in the log of a game that has ended (with no exit code, or another than 0) and emits
// "game://exited".
void report_game_exit(Host& host, const std::string& game, const fs::path& log, std::optional<int> code);

} // namespace kestrun::launch
