#pragma once

#include <cstdint>

namespace kestrun {

// Whole seconds since 1970 on the wall clock, for names and lines of logs; 0 for a clock set before.
std::int64_t wall_clock_seconds();

} // namespace kestrun
