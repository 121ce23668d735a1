#pragma once

#include "commands/command_body.hpp"
#include "core/files.hpp"

namespace kestrun::launch {

// Starts the chosen build's runtime on the installed data, its output going into a launch log,
// and leaves the game to a watcher thread that reports its end.
commands::Reply launch_game(App& app, const commands::Arguments& args);

std::string game_start_error(const fs::path& runtime, const std::string& error);

} // namespace kestrun::launch
