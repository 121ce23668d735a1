#pragma once

#include "core/result.hpp"

#include <filesystem>
#include <span>

namespace kestrun::versions {

namespace fs = std::filesystem;

// Moves the checked build to its final folder. An old build there is exchanged with the new one in one step
// where the file system can, so that the name holds a whole build at every moment. Elsewhere the old build is
// first renamed into a swap folder of its own, under its own name, which put_back_swapped_builds undoes when a run
// ends before the new build has the name. Either way the new build is on disk before a rename touches the name,
// and a failure puts the old one back: "Could not replace {}: {}" when the new build could not be brought to disk
// or the old one could not be moved away, "Could not move the build into {}: {}" when the new one could not take
// its place.
Result<void> move_build_into_place(const fs::path& build, const fs::path& final_folder);

// Puts back each build that a run which ended between the two renames of a swap left in its swap folder, where
// its name in the builds folder is still free. Nothing is removed; kept folders stay where they are.
void put_back_swapped_builds(const fs::path& folder, std::span<const fs::path> kept);

// What runs that ended half-way left in a builds folder: the builds of cut swaps go back first, then the staging,
// swap and set-aside folders are removed, except kept folders.
void settle_builds_folder(const fs::path& folder, std::span<const fs::path> kept);

} // namespace kestrun::versions
