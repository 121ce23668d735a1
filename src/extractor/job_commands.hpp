#pragma once

#include "commands/command_body.hpp"
#include "core/app_state.hpp"

namespace kestrun::extractor {

commands::Reply pick_iso(App& app, const commands::Arguments& args);
commands::Reply start_extract(App& app, const commands::Arguments& args);
commands::Reply start_verify(App& app, const commands::Arguments& args);
commands::Reply export_target(App& app, const commands::Arguments& args);
commands::Reply start_export(App& app, const commands::Arguments& args);
commands::Reply cancel_job(App& app, const commands::Arguments& args);

// Kills the running job's extractor; its thread then ends the job as cancelled. False when none runs.
bool cancel_running_job(AppState& state);

} // namespace kestrun::extractor
