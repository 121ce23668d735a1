#pragma once

#include "commands/command_body.hpp"
#include "core/files.hpp"

#include <optional>
#include <string>
#include <vector>

namespace kestrun::commands {

// Why the data could not be moved.
struct MoveError {
    enum class Kind {
        Same,   // the new folder is the current one
        Inside, // the new folder lies inside the current one
        Exists, // detail: the path of a moved folder's name that is already in the new folder
        Io,     // detail: the operating system's text, or why the new folder cannot be held
    };
    Kind kind;
    std::string detail;
};

std::string move_error_message(const MoveError& error);

// Moves versions, games, logs and settings from the current folder into the new one and records the
// new place in location.json of the default folder (or removes that file when the data goes home).
// Touches nothing of the shared state. The new folder is held for the run (App::hold_folder) before anything is
// copied there, and let go again when the move does not happen. The old folders go only once location.json names
// the new place; a failure before that puts everything back as it was.
std::optional<MoveError> relocate_data_root(App& app, const fs::path& default_root, const fs::path& current_root,
                                            const fs::path& new_root);

// Finishes or undoes the moves that launchers which no longer run left half-way, so that the data folder
// location.json names is whole; what cannot be settled now is said on standard error and tried again next time.
// A run that already works in a data folder names it: a move not committed whose new folder that is stays for the
// next start, as undoing it would take the folders from under the run. Gives the folders of the moves left waiting
// that are away (on a disk not plugged in): nothing may be made at their names meanwhile.
std::vector<fs::path> settle_ended_moves(const fs::path& default_root,
                                         const std::optional<fs::path>& in_use = std::nullopt);

Result<void> move_data_root(App& app, const Arguments& args);

} // namespace kestrun::commands
