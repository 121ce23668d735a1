#pragma once

#include "core/result.hpp"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

namespace kestrun {

// Threads that nobody joins: a job's thread, a launch's exit watcher, a task that waits on the
// network. They are counted so that whoever must see their last event (the headless driver at the end
// of its input) or outlive their work (the task pool) can wait.
class DetachedThreads {
public:
    // Each thread gets a stack of `stack_size` bytes; 0 keeps the system's size (8 MiB as a rule), all
    // of it address space even when little is used.
    explicit DetachedThreads(std::size_t stack_size = 0) : m_stack_size(stack_size) {}

    // Runs the work on a new thread of its own. The error is the operating system's text (or, when memory
    // ran out, the failure's description); the work is then dropped unrun, with everything it holds.
    // An exception that escapes the work ends its thread alone, with one line that names it by `what`,
    // which must outlive the thread.
    Result<void> start(std::string_view what, std::function<void()> work);

    // Blocks until every thread started so far has finished its work.
    void wait_idle();

private:
    struct Count {
        std::mutex lock;
        std::condition_variable idle;
        std::size_t running = 0;

        void finished();
    };
    // What a thread is handed; it owns this from its start on.
    struct ThreadStart;
    static void* run_thread(void* start);

    std::size_t m_stack_size;
    // Shared with the threads, so a thread that outlives its owner still has something to count on.
    std::shared_ptr<Count> m_count = std::make_shared<Count>();
};

} // namespace kestrun
