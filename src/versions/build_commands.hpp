/*
 * Declares the build list's command handlers: listing builds, adding and removing user folders,
 * checking one build, choosing a game's build and uninstalling a managed one.
 */
#pragma once

#include "commands/command_body.hpp"

namespace kestrun::versions {

commands::Reply list_versions(App& app, const commands::Arguments& args);
commands::Reply add_dev_version(App& app, const commands::Arguments& args);
Result<void> remove_dev_version(App& app, const commands::Arguments& args);
commands::Reply validate_version(App& app, const commands::Arguments& args);
Result<void> set_active_version(App& app, const commands::Arguments& args);
Result<void> uninstall_version(App& app, const commands::Arguments& args);

} // namespace kestrun::versions
