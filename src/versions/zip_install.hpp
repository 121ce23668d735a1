#pragma once

#include "versions/manifest.hpp"

#include <optional>
#include <string>

namespace kestrun::versions {

// A build unpacked from a .zip file, checked, probed and moved into its own folder.
struct InstalledBuild {
    VersionRef ref;
    fs::path path;
    Manifest manifest;
    RuntimeVersion runtime;
};

// Unpacks the zip into a staging folder inside the target, the data folder's builds folder of the source
// (versions/<source>), checks the build, and moves it to <target>/<game>-<label>, replacing an earlier build of that id
// only once the new one passed every check (move_build_into_place), so that the name never holds a build half removed.
// Without a label the manifest's version is used; with an expected game, a build of another game is refused. The
// staging folder is gone again once unpacking has begun, whatever the outcome. What ended runs left in the target is
// the caller's to settle first (settle_builds_folder), with the folders the settings name.
Result<InstalledBuild> install_build_zip(const fs::path& zip, VersionSource source, const fs::path& data_root,
                                         const std::optional<std::string>& label,
                                         const std::optional<std::string>& expected_game);

// The unpacked folder itself when it holds the manifest, else its one sub-folder that does.
Result<fs::path> find_build_root(const fs::path& folder);

struct PreparedBuild {
    ResolvedBuild build;
    RuntimeVersion runtime;
};

// Checks the build's files, makes its two programs executable and asks the runtime who it is.
Result<PreparedBuild> prepare_unpacked_build(const VersionRef& ref, const fs::path& folder);

} // namespace kestrun::versions
