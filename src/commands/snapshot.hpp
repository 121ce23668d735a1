#pragma once

#include "commands/command_body.hpp"
#include "core/app_state.hpp"

namespace kestrun::commands {

// The whole launcher as the page draws it. Built afresh on every call; nothing is cached.
json::Json build_snapshot(App& app);

json::Json job_ref_json(const std::optional<JobRef>& job);

Reply get_snapshot(App& app, const Arguments& args);
Reply game_status(App& app, const Arguments& args);

} // namespace kestrun::commands
