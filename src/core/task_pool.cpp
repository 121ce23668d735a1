#include "core/task_pool.hpp"

#include <algorithm>
#include <thread>

namespace kestrun {

namespace {

std::size_t worker_count() { return std::max(2u, std::thread::hardware_concurrency()); }

constexpr std::size_t blocking_thread_count = 16;

} // namespace

TaskPool::TaskPool() : m_workers(worker_count()), m_blocking(blocking_thread_count) {}

TaskPool::~TaskPool() { wait(); }

void TaskPool::wait()
{
    m_workers.join();
    m_blocking.join();
}

} // namespace kestrun
