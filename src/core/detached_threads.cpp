#include "core/detached_threads.hpp"

#include "core/files.hpp"
#include "core/thread_entry.hpp"

#include <memory>
#include <new>

namespace kestrun {

bool DetachedThreads::Count::keep_to_join(pthread_t thread)
{
    if (!owned)
        return false;
    try {
        done.push_back(thread);
        return true;
    } catch (const std::bad_alloc&) {
        // Nobody will see this one end, but it ends all the same.
        return false;
    }
}

void DetachedThreads::Count::finished(std::optional<pthread_t> thread)
{
    std::lock_guard guard(lock);
    if (thread && !keep_to_join(*thread))
        ::pthread_detach(*thread);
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
    count->finished(::pthread_self());
    return nullptr;
}

namespace {

// std::thread cannot choose its stack's size.
int start_thread(std::size_t stack_size, void* (*body)(void*), void* start)
{
    pthread_attr_t attributes;
    if (int failed = ::pthread_attr_init(&attributes))
        return failed;
    int failed = stack_size > 0 ? ::pthread_attr_setstacksize(&attributes, stack_size) : 0;
    pthread_t thread;
    if (!failed)
        failed = ::pthread_create(&thread, &attributes, body, start);
    ::pthread_attr_destroy(&attributes);
    return failed;
}

} // namespace

DetachedThreads::~DetachedThreads()
{
    std::lock_guard guard(m_count->lock);
    m_count->owned = false;
    for (auto thread : m_count->done)
        ::pthread_detach(thread);
    m_count->done.clear();
}

Result<void> DetachedThreads::start(std::string_view what, std::function<void()> work)
{
    // Those done since the last start or wait are at their very end: their stacks go now, not at the next wait.
    join_done();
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
        m_count->finished(std::nullopt);
        return fail(os_error_text(failed));
    }
    start.release();
    return {};
}

void DetachedThreads::wait_idle()
{
    {
        std::unique_lock guard(m_count->lock);
        m_count->idle.wait(guard, [&] { return m_count->running == 0; });
    }
    join_done();
}

void DetachedThreads::join_done()
{
    std::lock_guard joining(m_joining);
    std::vector<pthread_t> done;
    {
        std::lock_guard guard(m_count->lock);
        done.swap(m_count->done);
    }
    for (auto thread : done)
        ::pthread_join(thread, nullptr);
}

} // namespace kestrun
