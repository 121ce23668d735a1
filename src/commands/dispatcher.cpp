#include "commands/dispatcher.hpp"

#include "commands/command_table.hpp"
#include "commands/snapshot.hpp"
#include "core/app.hpp"
#include "core/thread_entry.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace kestrun::commands {

namespace {

const Command* find_command(std::string_view name)
{
    auto table = command_table();
    auto found = std::find_if(table.begin(), table.end(), [&](const Command& c) { return c.name == name; });
    return found == table.end() ? nullptr : &*found;
}

Reply answer(App& app, const Command& command, const Arguments& args)
{
    if (const auto* after = std::get_if<SnapshotAfter>(&command.body)) {
        TRY(after->change(app, args));
        return build_snapshot(app);
    }
    return std::get<Body>(command.body)(app, args);
}

// A body that ends abnormally (a library throws, memory runs out) answers the failure's description
// instead of ending the launcher or leaving the page's call unanswered.
Reply run_body(App& app, const Command& command, const Arguments& args)
{
    return result_or_exception([&] { return answer(app, command, args); });
}

void run(App& app, const Command& command, CommandCall& call)
{
    Arguments args(command.name, call.args);
    auto reply = run_body(app, command, args);
    if (!reply) {
        call.respond(Answer::error(reply.error()));
        return;
    }
    if (reply->is_discarded())
        return;
    auto written = json::write_compact(*reply);
    if (!written) {
        call.respond(Answer::error(fmt::format("JSON error: {}", written.error())));
        return;
    }
    call.respond(Answer::value(std::move(written).value()));
}

} // namespace

std::string command_not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

bool invoke_handler(App& app, CommandCall& call)
{
    const Command* command = find_command(call.name);
    if (!command)
        return false;
    if (command->placement == Placement::Inline) {
        run(app, *command, call);
        return true;
    }
    auto task = [&app, command, call = std::move(call)]() mutable { run(app, *command, call); };
    if (command->placement == Placement::NetworkTask)
        app.tasks().spawn_network_wait(command->name, std::move(task));
    else
        app.tasks().spawn(command->name, std::move(task));
    return true;
}

} // namespace kestrun::commands
