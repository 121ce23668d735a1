#pragma once

#include "commands/arguments.hpp"
#include "core/json_write.hpp"

#include <span>
#include <string_view>

namespace kestrun {

class App;

namespace commands {

// What a body answers: a JSON value, or the one message the page shows.
using Reply = Result<json::Json>;

// The reply of a body that ends without answering (the application restarts instead).
inline json::Json no_answer() { return json::Json(json::Json::value_t::discarded); }

enum class Placement {
    Inline, // runs to completion on the main thread
    Task,   // runs on the task runtime; it may block on dialogs, children, disks or the network
};

struct Command {
    std::string_view name;
    Placement placement;
    Reply (*body)(App& app, const Arguments& args);
};

std::span<const Command> command_table();

} // namespace commands
} // namespace kestrun
