#pragma once

#include <filesystem>
#include <span>

namespace kestrun::versions {

namespace fs = std::filesystem;

// The folder of the official builds' downloads: <official builds folder>/.downloads. Only a download under way
// has anything in it.
fs::path download_folder_of(const fs::path& official_folder);

// What the installs of a run that ended left, settled at start-up while nothing else runs: a build that a cut swap
// left set aside goes back to its free name, so that the build list shows it, and the download folder goes with the
// downloads it holds. Staging and set-aside trees, which can be large, wait for the next install or uninstall in
// their folder. Kept folders stay.
void settle_ended_installs(const fs::path& data_root, std::span<const fs::path> kept);

} // namespace kestrun::versions
