#include "core/detached_threads.hpp"

#include "core/files.hpp"
#include "core/thread_entry.hpp"

#include <pthread.h>

#include <memory>

namespace kestrun {

void DetachedThreads::Count::finished()
{
    std::lock_guard guard(lock);
    if (--running == 0)
        idle.notify_all();
}

struct DetachedThreads::ThreadStart {
    std::shared_ptr<Count> count;
    std::string_view what;
    std::function<void()> work;
};

void* DetachedThreads::run_thread(void* data)
{
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(data));
    // The last stop before the whole launcher would end.
    run_guarded(start->what, start->work);
    // What the work held goes before the count drops, so a waiter sees it all released.
    auto count = std::move(start->count);
    start.reset();
    count->finished();
    return nullptr;
}

namespace {

// std::thread cannot choose its stack's size.
int start_thread(std::size_t stack_size, void* (*body)(void*), void* start)
{
    pthread_attr_t attributes;
    if (int failed = ::pthread_attr_init(&attributes))
        return failed;
    int failed = ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (!failed && stack_size > 0)
        failed = ::pthread_attr_setstacksize(&attributes, stack_size);
    pthread_t thread;
    if (!failed)
        failed = ::pthread_create(&thread, &attributes, body, start);
    ::pthread_attr_destroy(&attributes);
    return failed;
}

} // namespace

Result<void> DetachedThreads::start(std::string_view what, std::function<void()> work)
{
    std::unique_ptr<ThreadStart> start;
    try {
        start = std::make_unique<ThreadStart>(ThreadStart{m_count, what, std::move(work)});
    } catch (const std::exception& failure) {
        // Memory ran out for the thread's own state: the work is dropped all the same.
        return fail(failure.what());
    }
    {
        std::lock_guard guard(m_count->lock);
        ++m_count->running;
    }
    if (int failed = start_thread(m_stack_size, run_thread, start.get())) {
        start.reset();
        m_count->finished();
        return fail(os_error_text(failed));
    }
    start.release();
    return {};
}

void DetachedThreads::wait_idle()
{
    std::unique_lock guard(m_count->lock);
    m_count->idle.wait(guard, [&] { return m_count->running == 0; });
}

} // namespace kestrun
