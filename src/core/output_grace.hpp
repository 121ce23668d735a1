#pragma once

#include <atomic>
#include <chrono>
#include <functional>

namespace kestrun {

// Once a child (an extractor, a runtime asked for its version) has ended, what is left in its pipes
// gets a short grace to arrive. A helper that the child started and left behind may hold the pipes
// open long after, or for good; the launcher does not wait for it.
class OutputGrace {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto length = std::chrono::seconds(1);
    // How long a reader waits on a quiet pipe before it looks at the grace again.
    static constexpr auto tick = std::chrono::milliseconds(20);

    // The child has ended: the grace runs from now on, unless it already runs.
    void start(Clock::time_point now);
    // Waits until the pipe has data or has ended (true), or until the grace has run out (false), even
    // while data keeps coming: a helper may write for ever. `look` runs before each wait of at most one
    // tick, so that it can start the grace.
    bool wait_readable(int fd, const std::function<void()>& look) const;

private:
    std::atomic<Clock::rep> m_deadline = Clock::time_point::max().time_since_epoch().count();
};

} // namespace kestrun
