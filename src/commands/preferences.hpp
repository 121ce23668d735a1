#pragma once

#include "commands/command_table.hpp"

namespace kestrun::commands {

Reply set_ntsc_only(App& app, const Arguments& args);
Reply set_minimize_while_playing(App& app, const Arguments& args);

} // namespace kestrun::commands
