/*
 * Refuses with one text while an extractor job or a game runs.
 */
#include "core/busy.hpp"

namespace kestrun {

Result<void> refuse_while_busy(const AppState& state)
{
    if (state.job_running() || state.running_game())
        return fail("Wait for the running job or game to finish first.");
    return {};
}

} // namespace kestrun
