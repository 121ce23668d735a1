#include "updates/update_check.hpp"

#include "core/app.hpp"
#include "core/diagnostics.hpp"
#include "core/thread_entry.hpp"
#include "updates/launcher_update.hpp"
#include "updates/self_install.hpp"
#include "updates/updater.hpp"

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrun::updates {

namespace {

using namespace std::chrono_literals;

constexpr auto first_check_delay = 5s;
constexpr auto check_interval = 6h;
constexpr std::string_view check_name = "update check";

// Whether the whole time passed without a stop being asked for.
bool sleep_unless_stopped(const std::stop_token& stop, std::chrono::seconds time)
{
    std::mutex lock;
    std::condition_variable_any stopped;
    std::unique_lock guard(lock);
    stopped.wait_for(guard, stop, time, [] { return false; });
    return !stop.stop_requested();
}

} // namespace

Result<void> check_for_launcher_update(App& app)
{
    auto& slot = launcher_update_state(app);
    // An update waits to be installed: nothing newer is fetched until the next start.
    if (pending_update_notice(slot))
        return {};
    auto updater = TRY(Updater::create(app.config()));
    auto offered = TRY(updater.check());
    if (!offered)
        return {};
    auto bytes = TRY(updater.download(*offered));

    UpdateReadyPayload notice{offered->version, offered->notes};
    {
        std::lock_guard guard(slot.lock);
        slot.pending = PendingUpdate{std::move(*offered), notice.version, notice.notes, std::move(bytes)};
    }
    // The page only refreshes on the event, and the update is already stored: a lost event costs nothing.
    if (auto payload = json::write_compact(serialize_update_notice(notice)))
        app.host().emit("launcher://update-ready", std::move(payload).value());
    return {};
}

void run_update_check(App& app)
{
    auto finished = std::make_shared<std::promise<Result<void>>>();
    auto result = finished->get_future();
    // Held by the task alone: a task that ends without a result ends the wait with a broken promise.
    app.tasks().spawn_network_wait(check_name, [&app, finished = std::move(finished)] {
        finished->set_value(result_or_exception([&] { return check_for_launcher_update(app); }));
    });
    if (auto checked = result.get(); !checked)
        startup_notice(fmt::format("{}: {}", check_name, checked.error()));
}

void update_check_thread_main(App& app, std::stop_token stop)
{
    // Off the set-up step: the program's folder may be a large one, such as /usr/bin.
    run_guarded(check_name, [&app] { remove_ended_updates(update_target(app.config())); });
    for (std::chrono::seconds pause = first_check_delay; sleep_unless_stopped(stop, pause); pause = check_interval)
        // A check that fails in any way is tried again at the next interval.
        run_guarded(check_name, [&app] { run_update_check(app); });
}

void start_update_check_thread(App& app)
{
    run_guarded(check_name, [&app] {
        app.keep_update_check(std::jthread([&app](std::stop_token stop) { update_check_thread_main(app, stop); }));
    });
}

} // namespace kestrun::updates
