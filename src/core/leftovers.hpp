#pragma once

#include "core/result.hpp"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrun {

namespace fs = std::filesystem;

// Work in progress that stands in the data folder under a hidden name (a build being unpacked, a folder set
// aside before it is removed, a copy not yet whole) carries the id of the process that made it. A run can
// then tell what another launcher is still working on from what a run that ended left behind: killed, crashed,
// the power gone.

// The tags of the launcher's own hidden names: a build being unpacked, and a tree set aside to be removed.
inline constexpr std::string_view install_tag = "install";
inline constexpr std::string_view aside_tag = "aside";

// A name in the folder that no other entry of this process has: ".<tag>-<process id>-<counter>".
fs::path hidden_name_in(const fs::path& folder, std::string_view tag);

// The entries of the folder named ".<tag>-<process id>-<counter>" whose process no longer runs: what a run that
// ended left for a later one to finish, undo or remove. A folder that cannot be listed has none.
std::vector<fs::path> abandoned_entries(const fs::path& folder, std::string_view tag);

// Removes, with everything in them, the entries of the folder named ".<tag>-<process id>-<counter>" whose process
// no longer runs. What cannot be removed now stays for the next time; nothing is reported.
void remove_abandoned(const fs::path& folder, std::string_view tag);

// Removes the tree at the path (a link there itself, never what it points to); a missing one is fine.
// The error is the operating system's text.
Result<void> remove_dir_all_if_present(const fs::path& path);

// Renames what stands at the path (a link itself) to a hidden name beside it, and gives that name; nothing when
// the path is free. The error is the operating system's text.
Result<std::optional<fs::path>> set_aside(const fs::path& path, std::string_view tag);

// Removes the tree so that its name is gone in one step: it is renamed aside under a hidden name first, so that a
// run that ends half-way leaves the name free and the rest to remove_abandoned, never a tree half removed. A
// missing one is fine. The error is the operating system's text of the rename; the removal after it cannot fail
// the call (what is left is abandoned and removed later).
Result<void> remove_tree_at_once(const fs::path& path, std::string_view tag);

} // namespace kestrun
