#include "updates/update_check.hpp"

#include "core/app.hpp"
#include "core/diagnostics.hpp"
#include "updates/launcher_update.hpp"

#include <fmt/format.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace kestrun::updates {

namespace {

using namespace std::chrono_literals;

constexpr auto first_check_delay = 5s;
constexpr auto check_interval = 6h;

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
    app.tasks().spawn([&app, finished] { finished->set_value(check_for_launcher_update(app)); });
    if (auto checked = result.get(); !checked)
        startup_notice(fmt::format("update check: {}", checked.error()));
}

void update_check_thread_main(App& app)
{
    std::this_thread::sleep_for(first_check_delay);
    for (;;) {
        run_update_check(app);
        std::this_thread::sleep_for(check_interval);
    }
}

void start_update_check_thread(App& app) { std::thread(update_check_thread_main, std::ref(app)).detach(); }

} // namespace kestrun::updates
