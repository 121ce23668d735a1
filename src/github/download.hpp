#pragma once

#include "commands/command_body.hpp"
#include "versions/zip_install.hpp"

namespace kestrun::github {

commands::Reply download_official(App& app, const commands::Arguments& args);

// Installs a downloaded release as the official build <game>-<version>, then deletes the download and
// the download folder once it is empty, whatever the outcome.
Result<versions::InstalledBuild> install_download_task(const fs::path& zip, const fs::path& data_root,
                                                       const std::string& game, const std::string& version);

} // namespace kestrun::github
