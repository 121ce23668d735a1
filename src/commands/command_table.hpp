#pragma once

#include "commands/command_body.hpp"

#include <span>
#include <string_view>
#include <variant>

namespace kestrun::commands {

enum class Placement {
    Inline, // runs to completion on the main thread
    Task,   // runs on the task runtime; it may block on dialogs, children or disks
    // runs on the task runtime, on a thread of its own: it waits on servers that may keep it for minutes
    NetworkTask,
};

using Body = Reply (*)(App& app, const Arguments& args);

// A body that only changes the settings or the data folder: the call is answered with a fresh snapshot.
struct SnapshotAfter {
    Result<void> (*change)(App& app, const Arguments& args);
};

struct Command {
    std::string_view name;
    Placement placement;
    std::variant<Body, SnapshotAfter> body;
};

std::span<const Command> command_table();

} // namespace kestrun::commands
