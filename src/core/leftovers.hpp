#pragma once

#include "core/result.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrun {

namespace fs = std::filesystem;

// Work in progress stands in the data folder under a hidden name ".<tag>-<process id>-<counter>" (a build being
// unpacked, a folder set aside before it is removed, a copy not yet whole, the record of a move). One launcher at a
// time holds a data folder (the data-folder lock), so an entry of that form that this run does not hold was left
// by a run that ended: killed, crashed, the power gone. The process id in the name only keeps names apart; it
// proves nothing, since pids are reused after a reboot and a sandbox gives the same pid on every run.

// The tags of the launcher's own hidden names: a build being unpacked, and a tree set aside to be removed.
inline constexpr std::string_view install_tag = "install";
inline constexpr std::string_view aside_tag = "aside";

// A hidden name this run holds while its work is under way: a sweep of this run never touches it. Dropping the
// handle lets the name go; what then still stands there is a leftover like any other.
class HeldName {
public:
    explicit HeldName(fs::path path);
    ~HeldName();
    HeldName(HeldName&& other) noexcept;
    HeldName& operator=(HeldName&& other) noexcept;
    HeldName(const HeldName&) = delete;
    HeldName& operator=(const HeldName&) = delete;

    const fs::path& path() const { return m_path; }

private:
    void release();

    fs::path m_path;
};

// What `take` says of one name: true when it is this run's now, false when something stands there already, or the
// operating system's text of why it could not tell.
using TakeName = std::function<Result<bool>(const fs::path& path)>;

// The first name ".<tag>-<process id>-<number>" in the folder that `take` makes this run's, with the numbers drawn
// from `next_number`, held by this run before `take` sees it. A name that something holds is passed over, never
// cleared: a run that ended may have had this same pid (a reboot, a sandbox), and what stands at the name may be a
// folder the player chose. Any other answer of `take` ends the search with its text, and so does a folder in which
// every name seems taken.
Result<HeldName> take_hidden_name(const fs::path& folder, std::string_view tag,
                                  const std::function<std::uint64_t()>& next_number, const TakeName& take);

// A name ".<tag>-<process id>-<counter>" in the folder at which nothing stands, held by this run. The counter is
// this file's own: it never moves the numbers of install staging folders. The error is the operating system's text
// when the folder cannot be looked into.
Result<HeldName> hold_hidden_name(const fs::path& folder, std::string_view tag);

// The entries of the folder named ".<tag>-<number>-<number>" that this run does not hold: what a run that ended left
// for a later one to finish, undo or remove. A folder that cannot be listed has none.
std::vector<fs::path> abandoned_entries(const fs::path& folder, std::string_view tag);

// Whether the entry (not followed when it is a link) is one of the kept folders or holds one: folders the settings
// name, which only look like leftovers and are never removed as such.
bool holds_a_kept_folder(const fs::path& entry, std::span<const fs::path> kept);

// Removes, with everything in them, the abandoned entries of the folder with the tag, except one that is a kept
// folder or holds one (folders the settings name only look like leftovers). What cannot be removed now stays for
// the next time; nothing is reported.
void remove_abandoned(const fs::path& folder, std::string_view tag, std::span<const fs::path> kept = {});

// Removes the tree at the path (a link there itself, never what it points to); a missing one is fine.
// The error is the operating system's text.
Result<void> remove_dir_all_if_present(const fs::path& path);

// Renames what stands at the path (a link itself) to a hidden name beside it, held by this run, and gives that
// name; nothing when the path is free. The error is the operating system's text.
Result<std::optional<HeldName>> set_aside(const fs::path& path, std::string_view tag);

// What a removal at once left: nothing, or the operating system's text of why some of the tree could not be
// deleted. That part stays under its hidden name, out of view, for a later sweep to try again.
using Remains = std::optional<std::string>;

// Removes the tree so that its name is gone in one step: it is renamed aside under a hidden name first, so that a
// run that ends half-way leaves the name free and the rest to remove_abandoned, never a tree half removed. A
// missing one is fine. The error is the operating system's text of the rename, with the tree still in place.
Result<Remains> remove_tree_at_once(const fs::path& path, std::string_view tag);

// The answer to a removal at once of a folder the player knows: "Could not remove {}: {}" with the folder and the
// operating system's text when its name could not be freed (the tree still stands) or when some of it could not be
// deleted (that part waits out of view for a later sweep).
Result<void> removal_answer(const fs::path& folder, const Result<Remains>& removed);

} // namespace kestrun
