#include "core/task_pool.hpp"

#include <algorithm>
#include <thread>

namespace kestrun {

namespace {

std::size_t thread_count() { return std::max(16u, 2 * std::thread::hardware_concurrency()); }

} // namespace

TaskPool::TaskPool() : m_pool(thread_count()) {}

TaskPool::~TaskPool() { join(); }

} // namespace kestrun
