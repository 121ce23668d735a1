#include "host/main_thread.hpp"

#include "core/thread_entry.hpp"

#include <thread>

#include <glib.h>

namespace kestrun::host {

namespace {

std::thread::id main_thread_id;

// An exception must not unwind through GLib's C frames, which would end the launcher: it ends this work
// alone, and the loop goes on.
gboolean run_once(gpointer data)
{
    run_guarded("main-thread work", *static_cast<std::function<void()>*>(data));
    return G_SOURCE_REMOVE;
}

void free_work(gpointer data) { delete static_cast<std::function<void()>*>(data); }

} // namespace

void adopt_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return std::this_thread::get_id() == main_thread_id; }

void invoke_on_main(std::function<void()> work)
{
    if (on_main_thread()) {
        work();
        return;
    }
    // Not g_main_context_invoke: while the loop is not running it would run the work right here, on the
    // calling thread, and GTK must only ever be touched from the main thread.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(work)), free_work);
}

} // namespace kestrun::host
