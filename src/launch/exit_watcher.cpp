#include "launch/exit_watcher.hpp"

#include "core/json_write.hpp"
#include "core/thread_entry.hpp"
#include "launch/launch_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <thread>

namespace kestrun::launch {

namespace {

std::optional<int> wait_for_exit(ChildProcess& process)
{
    using namespace std::chrono_literals;
    while (true) {
        auto polled = process.try_wait();
        if (!polled)
            return std::nullopt;
        if (*polled)
            return (*polled)->code;
        std::this_thread::sleep_for(200ms);
    }
}

// Appends to the log only while it is a file there: a log the user deleted is not brought back, and a pipe
// put in its place must not hold the watcher, whose event the page waits for.
void append_exit_line(const fs::path& log, std::optional<int> code)
{
    auto file = open_for_writing(log, O_APPEND);
    if (!file)
        return;
    auto line = exit_line(code);
    [[maybe_unused]] auto written = ::write(file->get(), line.data(), line.size());
}

json::Json or_null(const std::optional<std::string>& text) { return text ? json::Json(*text) : json::Json(); }

} // namespace

void watch_game_exit(WatchInputs in)
{
    auto code = wait_for_exit(in.process);
    // Let go before the slot is empty: a launch that follows must find the mark free.
    in.mark.reset();
    {
        std::lock_guard guard(in.slot->lock);
        in.slot->game.reset();
    }
    run_guarded("game exit watcher", [&] {
        append_exit_line(in.log, code);
        if (in.restore_window) {
            in.host->restore_window();
            in.host->focus_window();
        }
    });
    report_game_exit(*in.host, in.game, in.log, code);
}

void report_game_exit(Host& host, const std::string& game, const fs::path& log, std::optional<int> code)
{
    // A log too big to search (memory runs out) costs the message, not the page's news of the end.
    std::optional<std::string> message;
    if (code != 0)
        run_guarded("game exit watcher", [&] { message = find_exit_message(log); });
    run_guarded("game exit watcher", [&] {
        json::Json payload{{"game", game},
                           {"code", code ? json::Json(*code) : json::Json()},
                           {"log", display_path(log)},
                           {"message", or_null(message)}};
        if (auto text = json::write_compact(payload))
            host.emit("game://exited", std::move(text).value());
    });
}

} // namespace kestrun::launch
