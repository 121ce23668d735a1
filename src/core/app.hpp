#pragma once

#include "core/detached_threads.hpp"
#include "core/host.hpp"
#include "core/static_config.hpp"
#include "core/task_pool.hpp"

#include <memory>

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

private:
    Host& m_host;
    app::StaticConfig m_config;
    std::unique_ptr<updates::LauncherUpdate> m_launcher_update;
    std::unique_ptr<AppState> m_state;
    DetachedThreads m_threads;
    TaskPool m_tasks; // last: its threads finish before anything they use goes away
};

} // namespace kestrun
