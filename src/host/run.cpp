#include "host/run.hpp"

#include "app/setup.hpp"
#include "commands/dispatcher.hpp"
#include "core/app.hpp"
#include "core/app_state.hpp"
#include "core/files.hpp"
#include "core/thread_entry.hpp"
#include "extractor/job_commands.hpp"
#include "host/app_context.hpp"
#include "host/desktop_identity.hpp"
#include "host/gtk_host.hpp"
#include "host/main_thread.hpp"
#include "host/renderer.hpp"
#include "host/show_requests.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <pthread.h>

namespace kestrun::host {

namespace {

constexpr int failure_status = 101;
constexpr std::size_t configuration_stack_size = 8 * 1024 * 1024;

[[noreturn]] void fail_start(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
    std::exit(failure_status);
}

constexpr const char* configuration_failed = "failed to create the application configuration";

// The configuration holds the whole embedded front end; it is built on a thread with a generous stack.
// An exception must not leave that thread, which would abort the launcher: it ends the start as a failed
// build does, with the line "[kestrun-launcher] failed to create the application configuration: " and
// its description.
void run_with_large_stack(std::function<void()> work)
{
    struct Run {
        std::function<void()> work;
        bool finished = false;
    } run{std::move(work)};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, configuration_stack_size);
    pthread_t thread;
    auto body = +[](void* data) -> void* {
        auto& run = *static_cast<Run*>(data);
        run.finished = run_guarded(configuration_failed, run.work);
        return nullptr;
    };
    int started = pthread_create(&thread, &attributes, body, &run);
    pthread_attr_destroy(&attributes);
    if (started != 0)
        fail_start(std::string("fatal error: cannot start the configuration thread: ") + std::strerror(started));
    if (int joined = pthread_join(thread, nullptr); joined != 0)
        fail_start(std::string("fatal error: cannot wait for the configuration thread: ") + std::strerror(joined));
    if (!run.finished)
        std::exit(failure_status);
}

AppContext build_configuration()
{
    std::optional<Result<AppContext>> built;
    run_with_large_stack([&] { built.emplace(build_app_context(embedded_files())); });
    if (!built->ok())
        fail_start(fmt::format("[kestrun-launcher] {}: {}", configuration_failed, built->error()));
    return std::move(*built).value();
}

Automation automation_from(const std::vector<std::string>& command_line)
{
    for (const auto& argument : command_line) {
        if (argument == "--automation")
            return Automation::allowed;
    }
    return Automation::off;
}

BridgeHandlers bridge_handlers(App& app, GtkHost& gtk_host)
{
    return {
        .command =
            [&app](std::string name, std::optional<std::string> args, commands::Responder respond) {
                commands::CommandCall call{name, std::move(args), respond};
                if (!commands::invoke_handler(app, call))
                    respond(commands::Answer::error(commands::command_not_found(name)));
            },
        .window_operation = [&gtk_host](WindowOperation operation) { gtk_host.window_operation(operation); },
    };
}

// How long a second start waits for the launcher that holds its folders: that one answers from its loop, which a
// long set-up step (the migration's copy) keeps busy.
constexpr auto hand_over_time = std::chrono::seconds(10);

// Ends this start once the launcher that holds the folder has shown its window, or with a failure once the time is
// up. Returns after a short pause while no answer came, for the caller to try again: a launcher that is still
// making the folder has nothing to answer with yet.
void hand_over(const app::FolderInUse& in_use, std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
    if (in_use.id && ask_to_show(*in_use.id, std::max(left, milliseconds(0)))) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    if (steady_clock::now() >= deadline)
        fail_start(fmt::format("error while running the Kestrun launcher: {}, which does not answer",
                               app::in_use_text(in_use)));
    std::this_thread::sleep_for(milliseconds(50));
}

// Before anything else, so that a second start touches nothing and shows no window of its own; the migration and
// the settle of ended moves too, as either may name a folder that another launcher holds. The folders are taken
// again after each unanswered request: a restart after an update starts the new launcher while the old one is
// still ending.
void hold_or_hand_over(app::DataFolders& folders)
{
    auto deadline = std::chrono::steady_clock::now() + hand_over_time;
    while (auto in_use = app::hold_data_folders(folders))
        hand_over(*in_use, deadline);
}

struct LoopStart {
    App& app;
    GtkHost& gtk_host;
    const AppContext& context;
    app::DataFolders& folders;
};

// First thing in the loop: the window, then the set-up step. The page's calls are handled only after it,
// since both run on this one thread.
gboolean start_loop(gpointer data)
{
    auto& start = *static_cast<LoopStart*>(data);
    start.gtk_host.open_window(start.context, bridge_handlers(start.app, start.gtk_host));
    app::run_setup(start.app, start.folders);
    return G_SOURCE_REMOVE;
}

// Closing the window ends the launcher. A running extraction is stopped with it and ends as cancelled, which
// removes its staging folder; a game that still runs is left to the player. The process then ends at once:
// the game's exit watcher, a download or a dialog task must not outlive the handle they report to.
[[noreturn]] void end_launcher(App& app)
{
    using namespace std::chrono_literals;
    if (extractor::cancel_running_job(app.state())) {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (app.state().job_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
    }
    std::fflush(nullptr);
    std::_Exit(0);
}

} // namespace

int run(int argc, char** argv)
{
    app::DataFolders folders;
    hold_or_hand_over(folders);
    adopt_main_thread();
    choose_renderer();
    std::vector<std::string> command_line(argv, argv + argc);

    // The host's services (opener, dialogs, restart) come with the host; the update slot comes empty with
    // the application handle, whose set-up hook and dispatcher are wired into the loop below.
    GtkHost gtk_host(command_line, automation_from(command_line));
    // Listening before the window is up: a second start's request waits in the socket's queue until the loop runs.
    ShowRequests show_requests([&gtk_host] {
        gtk_host.restore_window();
        gtk_host.focus_window();
    });
    show_requests.listen(folders.locks.held());
    auto context = build_configuration();
    App app(gtk_host, context.core);
    // A move's new folder is answered for from the moment it is held.
    app::give_folder_hold(app, folders.locks, [&] { show_requests.listen(folders.locks.held()); });

    if (!open_display_as(context.core.identity.identifier, &argc, &argv)) {
        const char* display = std::getenv("DISPLAY");
        fail_start(std::string("error while running the Kestrun launcher: cannot open display ") +
                   (display ? display : ""));
    }
    LoopStart start{app, gtk_host, context, folders};
    g_idle_add_full(G_PRIORITY_HIGH, start_loop, &start, nullptr);
    gtk_main();
    gtk_host.shutdown();
    end_launcher(app);
}

} // namespace kestrun::host
