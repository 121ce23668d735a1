#pragma once

#include "core/detached_threads.hpp"
#include "core/thread_entry.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <functional>
#include <string_view>
#include <utility>

namespace kestrun {

// The task runtime of the task commands and the update check, in two parts. Quick work (a build
// check, a dialog, an unpacking) shares a pool of max(16, 2 x cores) threads; work that waits on the
// network runs on a thread of its own each, so a server that trickles for minutes, or any number of
// them, holds no pool thread and never keeps a quick task waiting. An exception that escapes a task
// ends that task alone, with one line on standard error.
class TaskPool {
public:
    TaskPool();
    ~TaskPool();

    // `what` names the work in the line of an escaped exception, and must outlive the task.
    template <typename Work> void spawn(std::string_view what, Work&& work)
    {
        boost::asio::post(m_pool,
                          [what, work = std::forward<Work>(work)]() mutable { run_guarded(what, std::ref(work)); });
    }

    // Work that waits on the network. Should no thread be had for it, it runs in the pool after all.
    void spawn_network_wait(std::string_view what, std::function<void()> work);

    // Waits until every task started so far (and any they start) has finished; no pool task runs afterwards.
    void join();

private:
    // Any number of them may wait at once, so each takes a small stack: curl, TLS and the JSON reader
    // need far less than a thread's usual 8 MiB of address space.
    static constexpr std::size_t network_stack_size = 1024 * 1024;
    DetachedThreads m_network_waits{network_stack_size};
    boost::asio::thread_pool m_pool;
};

} // namespace kestrun
