#pragma once

#include "commands/command_body.hpp"
#include "core/app_state.hpp"

namespace kestrun::github {

// The game's release feed when it has one and it is turned on.
Result<OfficialSettings> enabled_feed(const AppState& state, std::string_view game);

Result<void> set_official_config(App& app, const commands::Arguments& args);
commands::Reply official_releases(App& app, const commands::Arguments& args);

} // namespace kestrun::github
