/*
 * Installs a stored launcher update on request. It refuses while a game or job runs, then installs
 * the pending update and restarts the host.
 */
#include "updates/update_commands.hpp"

#include "core/app.hpp"
#include "core/app_state.hpp"
#include "updates/launcher_update.hpp"

namespace kestrun::updates {

commands::Reply install_launcher_update(App& app, const commands::Arguments&)
{
    AppState& state = app.state();
    if (state.running_game())
        return fail("Close the game first, then restart to update.");
    if (state.job_running())
        return fail("Wait for the running job to finish, then restart to update.");
    // A failed install is returned as the reply, and no restart happens.
    TRY(install_pending_update(launcher_update_state(app)));
    app.host().restart();
    return commands::no_answer();
}

} // namespace kestrun::updates
