#pragma once

#include "app/folder_locks.hpp"

#include <functional>
#include <optional>
#include <string>

namespace kestrun {

class App;

namespace app {

// The folders a run works in, found and held before the set-up step.
struct DataFolders {
    fs::path default_root;
    // KESTRUN_DATA_ROOT as raw bytes; present even when empty.
    std::optional<std::string> data_root_env;
    // Kept from the round that copied the old data folder, for the start-up log.
    std::optional<std::string> migration_notice;
    // Left missing when a move still waits for it on a disk that is away.
    FolderLocks::Missing missing = FolderLocks::Missing::Make;
    FolderLocks locks;
};

// Holds the folders this run works in before anything in them is read, copies the old data folder once and settles
// the moves that ended runs left, then holds the data folder that names. Gives the folder that another launcher
// holds, if one does; nothing else has been held then. Each call starts with nothing held, for a caller that waits
// for another launcher and tries again.
std::optional<FolderInUse> hold_data_folders(DataFolders& folders);

// How the run holds a move's new folder (App::set_folder_hold): with the start's locks, and let go again when the move
// does not happen. `held`, if given, is called once a folder is held.
void give_folder_hold(App& app, FolderLocks& locks, std::function<void()> held = {});

// The set-up step: runs once on the main thread after the window exists and before any command, with the folders
// held. Loads the settings, puts back game data that an ended launcher left half committed, registers the shared
// state.
void run_setup(App& app, DataFolders& folders);

} // namespace app
} // namespace kestrun
