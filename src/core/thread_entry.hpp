#pragma once

#include <functional>
#include <string_view>

namespace kestrun {

// Runs the work of a thread's entry point and catches whatever it throws (memory running out, a
// library's error), so that no failure of one job or watcher ends the whole launcher. A failure is
// told in one line on standard error, "[kestrun-launcher] <what>: <its description>". False when
// the work failed; the caller then ends its work as a failure.
bool run_guarded(std::string_view what, const std::function<void()>& work);

} // namespace kestrun
