/*
 * Maps each command name the page may call to where it runs and the body that answers it. Folder,
 * zip and disc-image pickers run as Tasks because they wait on dialogs. The two official-release
 * calls each get a thread of their own. Bodies wrapped in SnapshotAfter only change settings or
 * the data folder, and the call is answered with a fresh snapshot instead.
 */
#include "commands/command_table.hpp"

#include "commands/data_root_move.hpp"
#include "commands/folders.hpp"
#include "commands/preferences.hpp"
#include "commands/snapshot.hpp"
#include "commands/uninstall_game.hpp"
#include "extractor/job_commands.hpp"
#include "github/download.hpp"
#include "github/feed_commands.hpp"
#include "launch/launch_game.hpp"
#include "updates/update_commands.hpp"
#include "versions/build_commands.hpp"
#include "versions/zip_commands.hpp"

#include <array>

namespace kestrun::commands {

namespace {

using enum Placement;

// std::to_array sizes the array from this list, so a new command is just one more entry. Each name
// is a string literal, so the string_views never dangle.
const auto table = std::to_array<Command>({
    {"get_snapshot", Inline, get_snapshot},
    {"game_status", Inline, game_status},
    {"uninstall_game", Inline, uninstall_game},
    {"open_log", Inline, open_log},
    {"open_folder", Inline, open_folder},
    {"open_url", Inline, open_url},
    {"pick_folder", Task, pick_folder},
    {"set_ntsc_only", Inline, SnapshotAfter{set_ntsc_only}},
    {"set_minimize_while_playing", Inline, SnapshotAfter{set_minimize_while_playing}},
    {"move_data_root", Inline, SnapshotAfter{move_data_root}},
    {"install_launcher_update", Inline, updates::install_launcher_update},
    {"list_versions", Inline, versions::list_versions},
    {"add_dev_version", Task, versions::add_dev_version},
    {"remove_dev_version", Inline, SnapshotAfter{versions::remove_dev_version}},
    {"validate_version", Task, versions::validate_version},
    {"set_active_version", Task, SnapshotAfter{versions::set_active_version}},
    {"uninstall_version", Inline, SnapshotAfter{versions::uninstall_version}},
    {"pick_zip", Task, versions::pick_zip},
    {"install_version_zip", Task, versions::install_version_zip},
    {"pick_iso", Task, extractor::pick_iso},
    {"start_extract", Inline, extractor::start_extract},
    {"start_verify", Inline, extractor::start_verify},
    {"export_target", Inline, extractor::export_target},
    {"start_export", Inline, extractor::start_export},
    {"cancel_job", Inline, extractor::cancel_job},
    {"launch_game", Inline, launch::launch_game},
    {"set_official_config", Inline, SnapshotAfter{github::set_official_config}},
    {"official_releases", NetworkTask, github::official_releases},
    {"download_official", NetworkTask, github::download_official},
});

} // namespace

// The span views the table's static storage, so it stays valid for the whole run and nothing is
// copied.
std::span<const Command> command_table() { return table; }

} // namespace kestrun::commands
