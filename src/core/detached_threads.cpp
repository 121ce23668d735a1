#include "core/detached_threads.hpp"

#include "core/thread_entry.hpp"

#include <system_error>
#include <thread>

namespace kestrun {

void DetachedThreads::Count::finished()
{
    std::lock_guard guard(lock);
    if (--running == 0)
        idle.notify_all();
}

Result<void> DetachedThreads::start(std::string_view what, std::function<void()> work)
{
    {
        std::lock_guard guard(m_count->lock);
        ++m_count->running;
    }
    try {
        std::thread([count = m_count, what, work = std::move(work)]() mutable {
            // The last stop before the whole launcher would end.
            run_guarded(what, work);
            // What the work held goes before the count drops, so a waiter sees it all released.
            work = nullptr;
            count->finished();
        }).detach();
    } catch (const std::system_error& error) {
        m_count->finished();
        return fail(error.code().message());
    } catch (const std::exception& failure) {
        // Memory ran out for the thread's own state: the work is dropped all the same.
        m_count->finished();
        return fail(failure.what());
    }
    return {};
}

void DetachedThreads::wait_idle()
{
    std::unique_lock guard(m_count->lock);
    m_count->idle.wait(guard, [&] { return m_count->running == 0; });
}

} // namespace kestrun
