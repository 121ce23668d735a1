#pragma once

#include "app/folder_locks.hpp"

#include <optional>

namespace kestrun {

class App;

namespace app {

// Holds the default data folder and the data folder it names before anything in them is read. Gives the folder
// that another launcher holds, if one does.
std::optional<FolderInUse> hold_data_folders(FolderLocks& locks);

// The set-up step: runs once on the main thread after the window exists and before any command, with the folders
// held. Finds (or migrates) the data folder, loads the settings, puts back game data that an ended launcher left
// half committed, registers the shared state. Gives the data folder another launcher holds when the migration or a
// settled move named one that was not held yet; nothing in it has been read then, and the state is not registered.
std::optional<FolderInUse> run_setup(App& app, FolderLocks& locks);

} // namespace app
} // namespace kestrun
