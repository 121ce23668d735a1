#pragma once

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <utility>

namespace kestrun {

// The task runtime: workers for the task commands, and a larger pool for work that blocks on
// children, dialogs, disks and the network, so that a slow download never starves a quick check.
class TaskPool {
public:
    TaskPool();
    ~TaskPool();

    template <typename Work>
    void spawn(Work&& work) { boost::asio::post(m_workers, std::forward<Work>(work)); }

    template <typename Work>
    void spawn_blocking(Work&& work) { boost::asio::post(m_blocking, std::forward<Work>(work)); }

    // Waits until every task posted so far (and any they post) has finished.
    void wait();

private:
    boost::asio::thread_pool m_workers;
    boost::asio::thread_pool m_blocking;
};

} // namespace kestrun
