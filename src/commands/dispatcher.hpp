#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrun {

class App;

namespace commands {

// One answer to one call of the page: a JSON value on success, else the text the page's call rejects with.
struct Answer {
    bool ok;
    std::string text;

    static Answer value(std::string json) { return {true, std::move(json)}; }
    static Answer error(std::string message) { return {false, std::move(message)}; }
};

using Responder = std::function<void(Answer)>;

struct CommandCall {
    std::string name;
    // The argument body as JSON text; nothing when the page sent a raw byte body instead.
    std::optional<std::string> args;
    // Called once, from the main thread for inline commands or from a task thread. A responder that
    // throws has delivered nothing: it is called once more, with the failure's description.
    Responder respond;
};

// Finds the command by name, reads its arguments and answers the call (inline or from a task).
// Returns false only for a name that is not a command; the host then answers command_not_found().
bool invoke_handler(App& app, CommandCall& call);

std::string command_not_found(std::string_view name);

} // namespace commands
} // namespace kestrun
