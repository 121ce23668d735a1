#include "commands/dispatcher.hpp"

#include <fmt/format.h>

namespace kestrun::commands {

std::string command_not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

bool invoke_handler(App&, CommandCall&) { return false; }

} // namespace kestrun::commands
