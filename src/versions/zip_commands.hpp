#pragma once

#include "commands/command_body.hpp"
#include "core/app_state.hpp"
#include "versions/zip_install.hpp"

namespace kestrun::versions {

commands::Reply pick_zip(App& app, const commands::Arguments& args);
commands::Reply install_version_zip(App& app, const commands::Arguments& args);

// Installs a .zip file chosen by the user as a development build in the data folder.
Result<InstalledBuild> install_zip_task(const fs::path& zip, const fs::path& data_root);

// The new build as the page sees it; chosen when a game had chosen its id before.
json::Json installed_build_json(const AppState& state, InstalledBuild build);

} // namespace kestrun::versions
