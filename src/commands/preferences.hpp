/*
 * Commands that each set one boolean preference from the page's value.
 */
#pragma once

#include "commands/command_body.hpp"

namespace kestrun::commands {

Result<void> set_ntsc_only(App& app, const Arguments& args);
Result<void> set_minimize_while_playing(App& app, const Arguments& args);

} // namespace kestrun::commands
