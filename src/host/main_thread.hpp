#pragma once

#include <functional>

namespace kestrun::host {

// Remembers the calling thread as the one that runs the GTK loop. Called once, first thing.
void adopt_main_thread();

bool on_main_thread();

// Runs the work on the main thread: at once when already there, else from the loop's next iteration.
// Work posted after the loop has ended never runs.
void invoke_on_main(std::function<void()> work);

} // namespace kestrun::host
