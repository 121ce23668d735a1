#pragma once

#include "core/files.hpp"
#include "core/install_gate.hpp"
#include "core/settings.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace kestrun {

enum class JobKind { Extract, Verify, Export };

std::string_view write_job_kind(JobKind kind);

// The public view of the running job.
struct JobRef {
    std::uint64_t job = 0;
    JobKind kind = JobKind::Extract;
    std::string game;
};

struct RunningJob;

// The one running extractor job, shared with the job's own thread.
struct JobSlot {
    std::mutex lock;
    std::shared_ptr<RunningJob> job;
};

// The game whose runtime runs, shared with the launch's exit watcher.
struct GameSlot {
    std::mutex lock;
    std::optional<std::string> game;
};

// The state every command reaches. Each member has its own lock; accessors copy out and release at
// once. The only nestings: settings, then data root; job slot, then the job's child.
class AppState {
public:
    AppState(fs::path default_data_root, fs::path data_root, Settings settings,
             OldSettingsFile old_settings_file = OldSettingsFile::Replace);

    const fs::path& default_data_root() const { return m_default_data_root; }

    fs::path current_data_root() const;
    void set_data_root(fs::path data_root);

    Settings settings_snapshot() const;

    // Changes the settings and saves them to the current data folder, all under the settings lock.
    // A change that fails saves nothing; a failed save keeps the change in memory.
    template <typename Change> Result<void> update_settings(Change&& change)
    {
        std::lock_guard guard(m_settings_lock);
        TRY(change(m_settings));
        return save_locked();
    }

    fs::path export_dir_of(const fs::path& data_root, std::string_view game) const;
    void remember_export_dir(std::string_view game, fs::path folder);

    // The export folders that earlier runs chose, as their job logs name them.
    void keep_earlier_exports(std::vector<fs::path> folders);

    // The folders the player named (development builds, export folders chosen in this run or an earlier one):
    // never removed as leftovers, whatever their names look like.
    std::vector<fs::path> kept_folders() const;

    std::uint64_t take_job_id() { return ++m_next_job_id; }

    // The slots, each read under its own lock.
    std::optional<JobRef> running_job() const;
    bool job_running() const { return running_job().has_value(); }
    std::optional<std::string> running_game() const;

    std::shared_ptr<JobSlot> job_slot() const { return m_job_slot; }
    std::shared_ptr<GameSlot> game_slot() const { return m_game_slot; }

    // Keeps build downloads and zip installs apart from a move of the data folder.
    InstallGate& install_gate() { return m_install_gate; }

private:
    Result<void> save_locked();

    const fs::path m_default_data_root;
    mutable std::shared_mutex m_data_root_lock;
    fs::path m_data_root;
    mutable std::mutex m_settings_lock;
    Settings m_settings;
    OldSettingsFile m_old_settings_file; // until a save has succeeded
    mutable std::mutex m_export_dirs_lock;
    std::map<std::string, fs::path, std::less<>> m_export_dirs;
    std::vector<fs::path> m_earlier_exports;
    std::atomic<std::uint64_t> m_next_job_id = 0;
    std::shared_ptr<JobSlot> m_job_slot = std::make_shared<JobSlot>();
    std::shared_ptr<GameSlot> m_game_slot = std::make_shared<GameSlot>();
    InstallGate m_install_gate;
};

fs::path settings_file(const fs::path& data_root);

} // namespace kestrun
