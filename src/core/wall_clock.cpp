/*
 * Reads the system clock as whole seconds since the epoch.
 */
#include "core/wall_clock.hpp"

#include <algorithm>
#include <chrono>

namespace kestrun {

std::int64_t wall_clock_seconds()
{
    auto since_1970 = std::chrono::system_clock::now().time_since_epoch();
    // duration_cast truncates toward zero, and a negative count is clamped to 0.
    return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since_1970).count());
}

} // namespace kestrun
