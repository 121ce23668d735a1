#include "launch/launch_game.hpp"

#include "core/app.hpp"
#include "core/child_process.hpp"
#include "launch/exit_watcher.hpp"
#include "launch/launch_log.hpp"
#include "launch/outliving_game.hpp"
#include "versions/build_list.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <optional>

namespace kestrun::launch {

namespace {

// The log with its header, and the two descriptors the game writes its output and errors to.
struct OpenLog {
    fs::path path;
    UniqueFd output;
    UniqueFd errors;
};

Result<OpenLog> open_launch_log(const LaunchPlan& plan)
{
    // The logs folder alone: a data folder that is away is not made anew under its mount point.
    std::error_code error;
    fs::create_directory(plan.logs_dir, error);
    if (error)
        return fail(error.message());
    OpenLog log{launch_log_path(plan.logs_dir, plan.game), {}, {}};
    log.output = TRY(create_fresh_file(log.path));
    auto header = launch_header(plan);
    [[maybe_unused]] auto written = ::write(log.output.get(), header.data(), header.size());
    log.errors = UniqueFd(::fcntl(log.output.get(), F_DUPFD_CLOEXEC, 0));
    if (!log.errors)
        return fail(os_error_text(errno));
    return log;
}

Result<ChildProcess> start_runtime(const LaunchPlan& plan, const OpenLog& log, const std::optional<GameMark>& mark)
{
    ChildSpec runtime;
    runtime.program = plan.runtime;
    runtime.arguments = {"--data-dir", plan.data_dir.native()};
    runtime.working_dir = plan.build_dir;
    runtime.environment = {{"NR_DATA_DIR", plan.data_dir.native()}};
    runtime.stdout_to = ChildOutput::file(log.output.get());
    runtime.stderr_to = ChildOutput::file(log.errors.get());
    // Held by the game and whatever it starts, so that the next launcher still knows of it after this one.
    if (mark)
        runtime.inherited_fds = {mark->fd()};
    auto process = ChildProcess::spawn(runtime);
    if (!process)
        return fail(game_start_error(plan.runtime, process.error()));
    return process;
}

} // namespace

std::string game_start_error(const fs::path& runtime, const std::string& error)
{
    return fmt::format("Could not start the game ({}): {}", display_path(runtime), error);
}

commands::Reply launch_game(App& app, const commands::Arguments& args)
{
    auto game = TRY(args.text("game"));
    AppState& state = app.state();
    TRY(versions::check_game_supported(state, game));
    if (state.job_running())
        return fail("Wait for the extractor to finish first.");
    auto settings = state.settings_snapshot();
    // The runtime runs in its build's folder, so the data folder it is given must hold from there too.
    auto plan = TRY(plan_launch(absolute_or_same(state.current_data_root()), settings, game));

    auto slot = state.game_slot();
    std::unique_lock guard(slot->lock);
    if (slot->game)
        return fail("The game is already running.");
    // A game that an earlier launcher started, or something a game of this run left behind, may still run on the data.
    auto mark = GameMark::open(plan.data_dir.parent_path());
    if (mark && mark->game_runs()) {
        adopt_game(app, slot, game, std::move(*mark));
        return fail("The game is already running.");
    }
    auto log = TRY(open_launch_log(plan));
    auto process = TRY(start_runtime(plan, log, mark));
    if (mark)
        mark->record(process.pid(), log.path);
    slot->game = game;
    guard.unlock();

    bool minimize = settings.minimize_while_playing;
    WatchInputs watch{&app.host(), slot, game, log.path, std::move(process), minimize, std::move(mark)};
    auto started = app.threads().start("game exit watcher", [watch = std::make_shared<WatchInputs>(std::move(watch))] {
        watch_game_exit(std::move(*watch));
    });
    if (!started) {
        // Nothing would ever notice the game's end: it is ended with the dropped watcher instead.
        std::lock_guard again(slot->lock);
        slot->game.reset();
        return fail(game_start_error(plan.runtime, started.error()));
    }
    if (minimize)
        app.host().minimize_window();
    return json::Json();
}

} // namespace kestrun::launch
