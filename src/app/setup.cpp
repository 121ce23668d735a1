#include "app/setup.hpp"

#include "app/data_folder.hpp"
#include "commands/data_root_move.hpp"
#include "core/app.hpp"
#include "core/app_state.hpp"
#include "core/games.hpp"
#include "extractor/commit_extraction.hpp"
#include "extractor/job_log.hpp"
#include "launch/outliving_game.hpp"
#include "updates/update_check.hpp"
#include "versions/ended_installs.hpp"

#include <cstdlib>
#include <vector>

namespace kestrun::app {

namespace {

// A launcher that ended between the two renames of a commit left a game without its data: the old data is put
// back before any command looks for it.
void undo_interrupted_commits(const fs::path& data_root)
{
    for (auto game : game_ids)
        extractor::restore_interrupted_commit(game_data_dir(data_root, game), game_staging_dir(data_root, game));
}

// A folder that a move still waits for is on a disk that is away: one made at its name would hide the disk's data
// once it is back.
FolderLocks::Missing missing_data_root(const fs::path& data_root, const std::vector<fs::path>& away)
{
    for (const auto& folder : away)
        if (same_path(folder, data_root))
            return FolderLocks::Missing::Leave;
    return FolderLocks::Missing::Make;
}

// Read as raw bytes; present even when empty.
std::optional<std::string> named_data_root()
{
    const char* value = std::getenv("KESTRUN_DATA_ROOT");
    return value ? std::optional<std::string>(value) : std::nullopt;
}

} // namespace

std::optional<FolderInUse> hold_data_folders(FolderLocks& locks)
{
    auto default_root = default_data_root();
    if (auto in_use = locks.hold_default_folder(default_root))
        return in_use;
    return locks.hold_data_root(choose_data_root(default_root, named_data_root()), FolderLocks::Missing::Leave);
}

std::optional<FolderInUse> run_setup(App& app, FolderLocks& locks)
{
    const auto& default_root = locks.default_root();
    auto data_root_env = named_data_root();
    std::optional<std::string> notice;
    // Naming the data folder outright (even as an empty value) opts out of the one-time migration.
    if (!data_root_env)
        notice = migrate_old_data_folder(default_root);
    // Before location.json is read: a move that ended half-way may have left it naming a folder not yet whole.
    auto away = commands::settle_ended_moves(default_root);
    auto data_root = choose_data_root(default_root, data_root_env);
    auto missing = missing_data_root(data_root, away);
    // The copied folder or a settled move may name a data folder other than the one held so far.
    if (auto in_use = locks.hold_data_root(data_root, missing))
        return in_use;
    auto state = load_app_state(default_root, data_root_env, missing);
    if (notice)
        append_startup_log(state->current_data_root(), *notice);
    undo_interrupted_commits(state->current_data_root());
    state->keep_earlier_exports(extractor::logged_export_folders(state->current_data_root() / "logs"));
    versions::settle_ended_installs(state->current_data_root(), state->kept_folders());
    app.register_state(std::move(state));
    launch::adopt_outliving_games(app);
    updates::start_update_check_thread(app);
    return std::nullopt;
}

} // namespace kestrun::app
