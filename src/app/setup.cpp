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

std::optional<std::string> named_data_root()
{
    const char* value = std::getenv("KESTRUN_DATA_ROOT");
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// A data folder named outright: the default folder is neither read nor made. Its records of moves are settled only
// while no launcher runs there, which settles them itself.
std::optional<FolderInUse> hold_named_data_root(DataFolders& folders, const fs::path& data_root)
{
    auto& locks = folders.locks;
    if (auto in_use = locks.hold_data_root(data_root, FolderLocks::Missing::Leave))
        return in_use;
    std::vector<fs::path> away;
    locks.while_held(folders.default_root, [&] { away = commands::settle_ended_moves(folders.default_root); });
    folders.missing = missing_data_root(data_root, away);
    return locks.hold_data_root(data_root, folders.missing);
}

} // namespace

std::optional<FolderInUse> hold_data_folders(DataFolders& folders)
{
    folders.default_root = default_data_root();
    folders.data_root_env = named_data_root();
    folders.locks = FolderLocks();
    const auto& default_root = folders.default_root;
    const auto& data_root_env = folders.data_root_env;
    if (data_root_env && !data_root_env->empty())
        return hold_named_data_root(folders, *data_root_env);
    auto& locks = folders.locks;
    if (auto in_use = locks.hold_default_folder(default_root))
        return in_use;
    // Naming the data folder outright (even as an empty value) opts out of the one-time migration.
    if (!data_root_env)
        if (auto notice = migrate_old_data_folder(default_root))
            folders.migration_notice = notice;
    // Before location.json is read: a move that ended half-way may have left it naming a folder not yet whole.
    auto away = commands::settle_ended_moves(default_root);
    if (auto in_use = locks.make_default_folder())
        return in_use;
    // The copied folder or a settled move may name a data folder other than the default one.
    auto data_root = choose_data_root(default_root, data_root_env);
    folders.missing = missing_data_root(data_root, away);
    return locks.hold_data_root(data_root, folders.missing);
}

void give_folder_hold(App& app, FolderLocks& locks, std::function<void()> held)
{
    app.set_folder_hold([&locks, held = std::move(held)](const fs::path& folder) -> Result<App::FolderRelease> {
        auto taken = TRY(locks.hold_more(folder));
        if (held)
            held();
        return App::FolderRelease([&locks, taken] {
            if (taken)
                locks.let_go(*taken);
        });
    });
}

void run_setup(App& app, DataFolders& folders)
{
    auto state = load_app_state(folders.default_root, folders.data_root_env, folders.missing);
    if (folders.migration_notice)
        append_startup_log(state->current_data_root(), *folders.migration_notice);
    undo_interrupted_commits(state->current_data_root());
    state->keep_earlier_exports(extractor::logged_export_folders(state->current_data_root() / "logs"));
    versions::settle_ended_installs(state->current_data_root(), state->kept_folders());
    app.register_state(std::move(state));
    launch::adopt_outliving_games(app);
    updates::start_update_check_thread(app);
}

} // namespace kestrun::app
