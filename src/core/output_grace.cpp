#include "core/output_grace.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace kestrun {

void OutputGrace::start(Clock::time_point now)
{
    auto unset = Clock::time_point::max().time_since_epoch().count();
    m_deadline.compare_exchange_strong(unset, (now + length).time_since_epoch().count());
}

bool OutputGrace::wait_readable(int fd, const std::function<void()>& look) const
{
    while (true) {
        look();
        auto deadline = Clock::time_point(Clock::duration(m_deadline.load()));
        auto now = Clock::now();
        if (now >= deadline)
            return false;
        // Rounded up, so that a wait just before the deadline does not spin.
        auto timeout = std::chrono::ceil<std::chrono::milliseconds>(std::min<Clock::duration>(tick, deadline - now));
        pollfd pipe{fd, POLLIN, 0};
        int ready = ::poll(&pipe, 1, static_cast<int>(timeout.count()));
        // Data, the end of the pipe or an error: the read that follows tells which.
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true;
    }
}

} // namespace kestrun
