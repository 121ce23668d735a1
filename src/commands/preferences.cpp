#include "commands/preferences.hpp"

#include "app/app.hpp"
#include "commands/snapshot.hpp"

namespace kestrun::commands {

namespace {

Reply set_flag(App& app, const Arguments& args, bool Settings::*flag)
{
    auto value = TRY(args.flag("value"));
    TRY(app.state().update_settings([&](Settings& settings) -> Result<void> {
        settings.*flag = value;
        return {};
    }));
    return build_snapshot(app);
}

} // namespace

Reply set_ntsc_only(App& app, const Arguments& args) { return set_flag(app, args, &Settings::ntsc_only); }

Reply set_minimize_while_playing(App& app, const Arguments& args)
{
    return set_flag(app, args, &Settings::minimize_while_playing);
}

} // namespace kestrun::commands
