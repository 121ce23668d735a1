#pragma once

#include "core/result.hpp"

#include <functional>

namespace kestrun {

// Runs the work on the one thread of this process that lasts as long as the process, and waits for it: for what
// the kernel ties to the thread that did it rather than to the process (the death signal of a forked child). One
// work runs at a time; each must end by itself, as its caller waits for it. The error is the operating system's
// text when that thread cannot be started, or the description of what escaped the work.
Result<void> run_on_lifelong_thread(const std::function<void()>& work);

} // namespace kestrun
