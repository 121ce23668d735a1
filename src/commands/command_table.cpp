#include "commands/command_table.hpp"

#include "commands/preferences.hpp"
#include "commands/snapshot.hpp"
#include "versions/build_commands.hpp"

#include <array>

namespace kestrun::commands {

namespace {

using enum Placement;

const auto table = std::to_array<Command>({
    {"get_snapshot", Inline, get_snapshot},
    {"game_status", Inline, game_status},
    {"set_ntsc_only", Inline, set_ntsc_only},
    {"set_minimize_while_playing", Inline, set_minimize_while_playing},
    {"list_versions", Inline, versions::list_versions},
    {"add_dev_version", Task, versions::add_dev_version},
    {"remove_dev_version", Inline, versions::remove_dev_version},
    {"validate_version", Task, versions::validate_version},
    {"set_active_version", Task, versions::set_active_version},
    {"uninstall_version", Inline, versions::uninstall_version},
});

} // namespace

std::span<const Command> command_table() { return table; }

} // namespace kestrun::commands
