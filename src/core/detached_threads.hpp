#pragma once

#include "core/result.hpp"

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrun {

// Threads that their starter does not wait for: a job's thread, a launch's exit watcher, a task that waits on
// the network. They are counted so that whoever must see their last event (the headless driver at the end of its
// input) or outlive their work (the task pool) can wait. A thread whose work is done is joined at the next start
// or wait: what the libraries keep for a thread (TLS's error queue among it) is let go only as the thread itself
// ends, and a process that ends before would leave it behind.
class DetachedThreads {
public:
    // Each thread gets a stack of `stack_size` bytes; 0 keeps the system's size (8 MiB as a rule), all
    // of it address space even when little is used.
    explicit DetachedThreads(std::size_t stack_size = 0) : m_stack_size(stack_size) {}
    // Threads still at work run on and end by themselves.
    ~DetachedThreads();
    DetachedThreads(const DetachedThreads&) = delete;
    DetachedThreads& operator=(const DetachedThreads&) = delete;

    // Runs the work on a new thread of its own. The error is the operating system's text (or, when memory
    // ran out, the failure's description); the work is then dropped unrun, with everything it holds.
    // An exception that escapes the work ends its thread alone, with one line that names it by `what`,
    // which must outlive the thread.
    Result<void> start(std::string_view what, std::function<void()> work);

    // Blocks until every thread started so far has finished its work and ended.
    void wait_idle();

private:
    struct Count {
        std::mutex lock;
        std::condition_variable idle;
        std::size_t running = 0;
        // Threads whose work is done, to be joined; none once the owner has gone, as each then lets itself go.
        std::vector<pthread_t> done;
        bool owned = true;

        // The thread is the one whose work is done, none when it could not be started.
        void finished(std::optional<pthread_t> thread);
        // Under the lock; false when the thread is to let itself go instead.
        bool keep_to_join(pthread_t thread);
    };
    // What a thread is handed; it owns this from its start on.
    struct ThreadStart;
    static void* run_thread(void* start);
    void join_done();

    std::size_t m_stack_size;
    // Shared with the threads, so a thread that outlives its owner still has something to count on.
    std::shared_ptr<Count> m_count = std::make_shared<Count>();
    // One joiner at a time, so that a wait ends only once every thread that it saw done has ended.
    std::mutex m_joining;
};

} // namespace kestrun
