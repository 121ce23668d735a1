/*
 * Each preference command reads the boolean "value" argument and stores it in one Settings member
 * through update_settings. set_flag takes that member as a pointer-to-member, so every setter
 * shares the same reading and updating.
 */
#include "commands/preferences.hpp"

#include "core/app.hpp"
#include "core/app_state.hpp"

namespace kestrun::commands {

namespace {

Result<void> set_flag(App& app, const Arguments& args, bool Settings::*flag)
{
    auto value = TRY(args.flag("value"));
    TRY(app.state().update_settings([&](Settings& settings) -> Result<void> {
        settings.*flag = value;
        return {};
    }));
    return {};
}

} // namespace

Result<void> set_ntsc_only(App& app, const Arguments& args) { return set_flag(app, args, &Settings::ntsc_only); }

Result<void> set_minimize_while_playing(App& app, const Arguments& args)
{
    return set_flag(app, args, &Settings::minimize_while_playing);
}

} // namespace kestrun::commands
