#pragma once

#include "commands/arguments.hpp"
#include "core/json_write.hpp"

// What a command body is written against. The areas include this and not the table, which includes them.
namespace kestrun {

class App;

namespace commands {

// What a body answers: a JSON value, or the one message the page shows.
using Reply = Result<json::Json>;

// The reply of a body that ends without answering (the application restarts instead).
inline json::Json no_answer() { return json::Json(json::Json::value_t::discarded); }

} // namespace commands
} // namespace kestrun
