#pragma once

#include "app/folder_locks.hpp"
#include "core/app_state.hpp"

#include <memory>
#include <optional>
#include <string>

namespace kestrun::app {

// $XDG_DATA_HOME/kestrun, else $HOME/.local/share/kestrun, else the user's home from the user database.
fs::path default_data_root();

// Copies the data folder of the launcher's earlier name into place, once, when it applies.
// Gives the notice to keep in the start-up log when a copy was made.
std::optional<std::string> migrate_old_data_folder(const fs::path& default_root);

// Appends "[<seconds since 1970>] <notice>" to logs/launcher.log.
void append_startup_log(const fs::path& data_root, const std::string& notice);

// KESTRUN_DATA_ROOT when it is set and not empty, else the folder location.json names, else the default folder.
fs::path choose_data_root(const fs::path& default_root, const std::optional<std::string>& data_root_env);

// Chooses the data folder, creates its layout (unless the folder is missing and to be left so) and reads the
// settings. Never fails.
std::unique_ptr<AppState> load_app_state(const fs::path& default_root, const std::optional<std::string>& data_root_env,
                                         FolderLocks::Missing missing);

} // namespace kestrun::app
