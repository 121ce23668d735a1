#pragma once

#include "core/result.hpp"

#include <stop_token>

namespace kestrun {

class App;

namespace updates {

// One check of the feed: nothing while an update is pending; otherwise a newer launcher is downloaded,
// verified, stored in the slot and announced to the page with "launcher://update-ready".
Result<void> check_for_launcher_update(App& app);

// Runs one check on the task runtime and waits for it; a failure is one line on standard error.
void run_update_check(App& app);

// The body of the update-check thread: first it removes what updates of ended runs left beside the program
// (remove_ended_updates), then it checks 5 seconds after start-up and every 6 hours after that, until the stop
// is asked for. A check under way is finished first.
void update_check_thread_main(App& app, std::stop_token stop);

// Starts the update-check thread, which the application handle keeps: it runs for as long as the handle,
// and so in the launcher for the life of the process.
void start_update_check_thread(App& app);

} // namespace updates
} // namespace kestrun
