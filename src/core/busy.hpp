#pragma once

#include "core/app_state.hpp"

namespace kestrun {

// The refusal of the commands that must not change builds, game data or the data folder under a
// running extractor job or game. Each slot is read once, under its own lock, and not held after.
Result<void> refuse_while_busy(const AppState& state);

} // namespace kestrun
