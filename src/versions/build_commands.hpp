#pragma once

#include "commands/command_table.hpp"

namespace kestrun::versions {

commands::Reply list_versions(App& app, const commands::Arguments& args);

} // namespace kestrun::versions
