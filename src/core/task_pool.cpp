#include "core/task_pool.hpp"

#include <algorithm>
#include <memory>
#include <thread>

namespace kestrun {

namespace {

std::size_t thread_count() { return std::max(16u, 2 * std::thread::hardware_concurrency()); }

} // namespace

TaskPool::TaskPool() : m_pool(thread_count()) {}

TaskPool::~TaskPool() { join(); }

void TaskPool::spawn_network_wait(std::string_view what, std::function<void()> work)
{
    // A thread that cannot be started drops what it was given: the work is shared so that it survives.
    auto shared = std::make_shared<std::function<void()>>(std::move(work));
    auto run = [shared] { (*shared)(); };
    if (!m_network_waits.start(what, run))
        spawn(what, run);
}

void TaskPool::join()
{
    // Network waits come from the dispatcher and the update check, never from a pool task, so the pool leaves
    // none behind once these have ended. The update check may start another afterwards: the application
    // handle stops it before its own join.
    m_network_waits.wait_idle();
    m_pool.join();
}

} // namespace kestrun
