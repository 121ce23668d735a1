#pragma once

#include "core/detached_threads.hpp"
#include "core/host.hpp"
#include "core/result.hpp"
#include "core/static_config.hpp"
#include "core/task_pool.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace kestrun {

class AppState;
namespace updates {
struct LauncherUpdate;
}

// The application handle that every command body is given: the host, the static configuration,
// the task runtime, and the shared state once the set-up step has registered it.
class App {
public:
    App(Host& host, app::StaticConfig config);
    ~App();

    Host& host() { return m_host; }
    const app::StaticConfig& config() const { return m_config; }
    TaskPool& tasks() { return m_tasks; }
    DetachedThreads& threads() { return m_threads; }
    updates::LauncherUpdate& launcher_update() { return *m_launcher_update; }

    // Registered once by the set-up step, before the first command is dispatched.
    AppState& state() { return *m_state; }
    void register_state(std::unique_ptr<AppState> state);

    // The update check's thread, kept by the handle: it is stopped and waited for before anything that
    // its checks use goes with the handle.
    void keep_update_check(std::jthread thread);

    // How the run holds a folder it is to work in (a move's new data folder), as the start held its own: given by
    // whoever took the start's locks. Fails while another launcher holds the folder, with the text that says so;
    // else gives what lets go of the lock taken for it, should the run not work there after all (nothing when the
    // run held it already).
    using FolderRelease = std::function<void()>;
    using FolderHold = std::function<Result<FolderRelease>(const std::filesystem::path&)>;
    void set_folder_hold(FolderHold hold) { m_folder_hold = std::move(hold); }
    Result<FolderRelease> hold_folder(const std::filesystem::path& folder);

private:
    Host& m_host;
    app::StaticConfig m_config;
    std::unique_ptr<updates::LauncherUpdate> m_launcher_update;
    std::unique_ptr<AppState> m_state;
    FolderHold m_folder_hold;
    DetachedThreads m_threads;
    // Its threads finish before anything they use goes away.
    TaskPool m_tasks;
    // Last: it ends first, while the tasks that its checks run on are still there.
    std::jthread m_update_check;
};

} // namespace kestrun
