#include "commands/dispatcher.hpp"

#include "commands/command_table.hpp"
#include "commands/snapshot.hpp"
#include "core/app.hpp"
#include "core/thread_entry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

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

void answer_call(App& app, const Command& command, CommandCall& call)
{
    Arguments args(command.name, call.args);
    auto reply = answer(app, command, args);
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

// Runs work that answers the call. Whatever ends abnormally in it (a library throws, memory runs out), be
// it the body, the writing of its reply or the responder itself, the call is answered with the failure's
// description instead of ending the launcher or staying unanswered. A responder that throws has
// delivered nothing.
template <typename Work> void answer_guarded(CommandCall& call, std::string_view name, Work&& work)
{
    auto done = result_or_exception([&]() -> Result<void> {
        work();
        return {};
    });
    if (!done)
        run_guarded(name, [&] { call.respond(Answer::error(done.error())); });
}

void run(App& app, const Command& command, CommandCall& call)
{
    answer_guarded(call, command.name, [&] { answer_call(app, command, call); });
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
    // Shared with the task, so that a call whose task cannot be started is still here to be answered.
    auto shared = std::make_shared<CommandCall>(std::move(call));
    answer_guarded(*shared, command->name, [&] {
        auto task = [&app, command, shared] { run(app, *command, *shared); };
        if (command->placement == Placement::NetworkTask)
            app.tasks().spawn_network_wait(command->name, std::move(task));
        else
            app.tasks().spawn(command->name, std::move(task));
    });
    return true;
}

} // namespace kestrun::commands
