#pragma once

#include "commands/command_body.hpp"

namespace kestrun::commands {

// Deletes a game's installed data and any staging left over; its logs, builds and data.old stay.
Reply uninstall_game(App& app, const Arguments& args);

} // namespace kestrun::commands
