#pragma once

#include "core/settings.hpp"

namespace kestrun::versions {

// Whether an id can name a build folder: not empty, no "/", ":", "\" or NUL, at most 100 bytes, no leading ".".
bool is_valid_version_id(std::string_view id);

// The folder of the builds of one source, versions/<source>. Computes only.
fs::path builds_folder(const fs::path& data_root, VersionSource source);

// The build's folder. Computes only; nothing is looked at on disk.
Result<fs::path> version_dir(const fs::path& data_root, const std::vector<DevVersionEntry>& dev_versions,
                             const VersionRef& ref);

// A build the launcher owns and may delete: anything but a user-added folder.
bool is_managed(const VersionRef& ref);

void forget_active_version(Settings& settings, const VersionRef& ref);
bool is_version_active(const Settings& settings, const VersionRef& ref);

} // namespace kestrun::versions
