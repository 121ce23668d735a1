#pragma once

#include "commands/command_table.hpp"

namespace kestrun::versions {

commands::Reply list_versions(App& app, const commands::Arguments& args);
commands::Reply add_dev_version(App& app, const commands::Arguments& args);
commands::Reply remove_dev_version(App& app, const commands::Arguments& args);
commands::Reply validate_version(App& app, const commands::Arguments& args);
commands::Reply set_active_version(App& app, const commands::Arguments& args);
commands::Reply uninstall_version(App& app, const commands::Arguments& args);

} // namespace kestrun::versions
