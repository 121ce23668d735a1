/*
 * Hands each work to one detached thread, started on first use, and blocks the caller until that
 * thread has run it. m_callers lets one caller in at a time, while m_lock and m_changed carry the
 * work pointer to the thread and back. The serving thread clears m_work once the result is stored,
 * and that is the caller's cue to take it.
 */
#include "core/lifelong_thread.hpp"

#include "core/thread_entry.hpp"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace kestrun {

namespace {

class LifelongThread {
public:
    Result<void> run(const std::function<void()>& work)
    {
        std::lock_guard caller(m_callers);
        // A thread that fails to start leaves m_started false, so the next call tries again.
        TRY(started());
        std::unique_lock guard(m_lock);
        m_work = &work;
        m_result = Result<void>();
        m_changed.notify_all();
        // The work is held only by pointer, so the caller must stay here until the thread has
        // cleared it.
        m_changed.wait(guard, [&] { return m_work == nullptr; });
        return std::move(m_result);
    }

private:
    // Under the callers' lock.
    Result<void> started()
    {
        if (m_started)
            return {};
        try {
            std::thread([this] { serve(); }).detach();
        } catch (const std::system_error& error) {
            return fail(error.code().message());
        }
        m_started = true;
        return {};
    }

    [[noreturn]] void serve()
    {
        std::unique_lock guard(m_lock);
        for (;;) {
            m_changed.wait(guard, [&] { return m_work != nullptr; });
            // Whatever escapes the work becomes the stored error, so the thread keeps serving.
            m_result = result_or_exception([&]() -> Result<void> {
                (*m_work)();
                return {};
            });
            m_work = nullptr;
            m_changed.notify_all();
        }
    }

    std::mutex m_callers;
    bool m_started = false;
    std::mutex m_lock;
    std::condition_variable m_changed;
    const std::function<void()>* m_work = nullptr;
    Result<void> m_result;
};

} // namespace

Result<void> run_on_lifelong_thread(const std::function<void()>& work)
{
    // Never destroyed: its thread waits on it until the process ends.
    static auto* thread = new LifelongThread;
    return thread->run(work);
}

} // namespace kestrun
