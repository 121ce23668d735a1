/*
 * Declares the command handler that installs a pending launcher update.
 */
#pragma once

#include "commands/command_body.hpp"

namespace kestrun::updates {

commands::Reply install_launcher_update(App& app, const commands::Arguments& args);

} // namespace kestrun::updates
