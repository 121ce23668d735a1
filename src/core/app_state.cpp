/*
 * Keeps the launcher's shared state with one lock per member group, and each accessor copies its
 * value out under that lock and lets go at once. A settings change saves through save_locked while
 * the settings lock is held, and that save reads the data root under its shared lock. The job and
 * game slots are shared pointers that other threads lock too. kept_folders gathers development
 * build paths, earlier exports and this run's export choices.
 */
#include "core/app_state.hpp"

#include "core/games.hpp"
#include "core/running_job.hpp"

#include <fmt/format.h>

namespace kestrun {

std::string_view write_job_kind(JobKind kind)
{
    switch (kind) {
    case JobKind::Extract:
        return "extract";
    case JobKind::Verify:
        return "verify";
    case JobKind::Export:
        return "export";
    }
    // A value outside the three enumerators falls through the switch and is written as extract.
    return "extract";
}

fs::path settings_file(const fs::path& data_root) { return data_root / "settings" / "launcher.json"; }

AppState::AppState(fs::path default_data_root, fs::path data_root, Settings settings, OldSettingsFile old_settings_file)
    : m_default_data_root(std::move(default_data_root)), m_data_root(std::move(data_root)),
      m_settings(std::move(settings)), m_old_settings_file(old_settings_file)
{
}

fs::path AppState::current_data_root() const
{
    std::shared_lock guard(m_data_root_lock);
    return m_data_root;
}

void AppState::set_data_root(fs::path data_root)
{
    std::unique_lock guard(m_data_root_lock);
    m_data_root = std::move(data_root);
}

Settings AppState::settings_snapshot() const
{
    std::lock_guard guard(m_settings_lock);
    return clone_settings(m_settings);
}

Result<void> AppState::save_locked()
{
    auto saved = save_settings(m_settings, settings_file(current_data_root()), m_old_settings_file);
    if (!saved)
        return fail(fmt::format("Could not save settings: {}", saved.error()));
    // After one save succeeds, every later save is told to replace the file; a failed save keeps
    // the mode given at construction.
    m_old_settings_file = OldSettingsFile::Replace;
    return {};
}

std::optional<JobRef> AppState::running_job() const
{
    std::lock_guard guard(m_job_slot->lock);
    // An empty slot gives no job; otherwise the job's ref is copied while the slot lock is held.
    if (!m_job_slot->job)
        return std::nullopt;
    return m_job_slot->job->ref();
}

std::optional<std::string> AppState::running_game() const
{
    std::lock_guard guard(m_game_slot->lock);
    return m_game_slot->game;
}

fs::path AppState::export_dir_of(const fs::path& data_root, std::string_view game) const
{
    std::lock_guard guard(m_export_dirs_lock);
    if (auto found = m_export_dirs.find(game); found != m_export_dirs.end())
        return found->second;
    // No folder remembered for this game, so the default under the given data root.
    return default_export_dir(data_root, game);
}

void AppState::remember_export_dir(std::string_view game, fs::path folder)
{
    std::lock_guard guard(m_export_dirs_lock);
    m_export_dirs.insert_or_assign(std::string(game), std::move(folder));
}

void AppState::keep_earlier_exports(std::vector<fs::path> folders)
{
    std::lock_guard guard(m_export_dirs_lock);
    m_earlier_exports = std::move(folders);
}

std::vector<fs::path> AppState::kept_folders() const
{
    std::vector<fs::path> kept;
    // settings_snapshot takes and drops the settings lock before the export lock is taken, so the
    // two never nest here.
    for (const auto& entry : settings_snapshot().dev_versions)
        kept.push_back(entry.path);
    std::lock_guard guard(m_export_dirs_lock);
    kept.insert(kept.end(), m_earlier_exports.begin(), m_earlier_exports.end());
    for (const auto& [game, folder] : m_export_dirs)
        kept.push_back(folder);
    return kept;
}

} // namespace kestrun
