#pragma once

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <utility>

namespace kestrun {

// The task runtime of the task commands. Every one of them may block for a long time (a dialog the
// user leaves open, a runtime probe, a download), so the pool is sized for waiting rather than for
// the number of cores: a slow download never starves a quick build check.
class TaskPool {
public:
    TaskPool();
    ~TaskPool();

    template <typename Work> void spawn(Work&& work) { boost::asio::post(m_pool, std::forward<Work>(work)); }

    // Waits until every task posted so far (and any they post) has finished; no task runs afterwards.
    void join() { m_pool.join(); }

private:
    boost::asio::thread_pool m_pool;
};

} // namespace kestrun
