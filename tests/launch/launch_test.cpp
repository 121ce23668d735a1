#include "launch/launch_log.hpp"
#include "support/game_folder.hpp"
#include "support/mock_build.hpp"
#include "support/processes.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace kestrun::test {
namespace {

namespace fs = std::filesystem;

// Every launch here is of nr1; await_exit is a script step rather than a request, and the tests
// put it before requests that must see the game already gone.
json::Json launch(int id) { return request(id, "launch_game", {{"game", "nr1"}}); }
json::Json await_exit() { return {{"await", "game://exited"}}; }

// Overwrites any play time in the given variables, so a game of 0.2 seconds ends quickly whatever
// else the case sets.
Env quick_game(Env extra = {})
{
    extra["MOCK_RUNTIME_PLAY_SECONDS"] = "0.2";
    return extra;
}

TEST(Launch, PlaysWithALogAndReportsTheExit)
{
    GameFolder folder;
    folder.install();
    // Requests 2 to 6 are answered while the 0.2-second game is still playing, which is what lets
    // them see it running.
    auto run = run_headless(
        {
            launch(1),
            request(2, "game_status", {{"game", "nr1"}}),
            request(3, "get_snapshot"),
            launch(4),
            request(5, "start_verify", {{"game", "nr1"}}),
            request(6, "uninstall_game", {{"game", "nr1"}}),
            await_exit(),
            request(7, "get_snapshot"),
        },
        folder.env(quick_game()));
    // A successful launch answers null, before the game has ended.
    EXPECT_TRUE(run.ok(1).is_null());
    EXPECT_TRUE(run.ok(2)["running"].get<bool>());
    EXPECT_EQ(run.ok(3)["game_running"], "nr1");
    EXPECT_EQ(run.err(4), "The game is already running.");
    EXPECT_EQ(run.err(5), "Close the game first.");
    EXPECT_EQ(run.err(6), "Wait for the running job or game to finish first.");
    // Once the exit event came, the snapshot no longer names a running game.
    EXPECT_TRUE(run.ok(7)["game_running"].is_null());

    auto exited = run.events("game://exited");
    ASSERT_EQ(exited.size(), 1u);
    fs::path log = exited[0]["log"].get<std::string>();
    EXPECT_EQ(log.parent_path(), folder / "logs");
    EXPECT_TRUE(log.filename().string().starts_with("nr1-"));
    // Comparing the dumps also rules out any extra field: a clean exit carries code 0 and a null
    // message.
    EXPECT_EQ(exited[0].dump(), json::Json({{"game", "nr1"}, {"code", 0}, {"log", log}, {"message", nullptr}}).dump());
    auto data = folder.data_dir().string();
    auto mock = fs::path(source_dir) / "dev/mock";
    // The log opens with the command line after "$ ", then the build's name, version and folder,
    // then the runtime's own output, and ends with the watcher's exit line.
    EXPECT_EQ(read_text(log), "$ " + (mock / "bin/kestrun").string() + " --data-dir " + data +
                                  "   (Kestrun 0.1.0-mock, from " + mock.string() +
                                  ")\n"
                                  "kestrun mock runtime 0.1.0-mock: playing with the data in " +
                                  data +
                                  "\n"
                                  "NR_DATA_DIR=" +
                                  data +
                                  "\n"
                                  "kestrun mock runtime: game over\n"
                                  "--- exit: 0 ---\n");
    // Minimising while playing was never asked for, so no window calls were made.
    EXPECT_TRUE(run.host_calls("minimize_window").empty());
    EXPECT_TRUE(run.host_calls("restore_window").empty());
}

// The player closed the window while the game ran, and starts the launcher again: the game still counts as running
// until it ends, whether it keeps the descriptors it inherited (the mock runtime and its sleep) or closes them all.
TEST(Launch, AGameThatOutlivesItsKilledLauncherStillRunsForTheNext)
{
    for (bool closes_descriptors : {false, true}) {
        SCOPED_TRACE(closes_descriptors ? "a game that closes its descriptors" : "a game that keeps them");
        GameFolder folder;
        folder.install();
        TempDir build;
        if (closes_descriptors)
            make_script_build(build.path(), "exit 0",
                              "exec python3 -c 'import os, time; os.closerange(0, 65536); time.sleep(600)'");
        else
            copy_mock_build(build.path());
        folder.choose_build(build.path());
        auto env = folder.env({{"MOCK_RUNTIME_PLAY_SECONDS", "600"}});
        RunningDriver launcher(env);
        launcher.send(launch(2));
        ASSERT_TRUE(launcher.answered(2));
        // The launcher is killed only after it answered the launch, and the game must still run in
        // the build folder after it.
        launcher.kill();
        ASSERT_GT(processes_in(build.path()), 0) << "the game did not go on";

        // A new launcher on the same folder and variables must find the game running and refuse
        // every request that would touch it.
        RunningDriver next(env);
        next.send(launch(2));
        next.send(request(3, "start_extract", {{"game", "nr1"}, {"iso", folder.iso().string()}}));
        next.send(request(4, "uninstall_game", {{"game", "nr1"}}));
        next.send(request(7, "install_launcher_update"));
        next.send(request(5, "game_status", {{"game", "nr1"}}));
        // Waiting for answer 5 before the game is killed makes all the refusals come while it
        // still runs.
        ASSERT_TRUE(next.answered(5));
        kill_processes_in(build.path());
        next.send(await_exit());
        next.send(request(6, "get_snapshot"));
        auto run = next.finish();

        // Answer 1 is not among the requests sent here; its snapshot already names the running
        // game.
        EXPECT_EQ(run.ok(1)["game_running"], "nr1");
        EXPECT_EQ(run.err(2), "The game is already running.");
        EXPECT_EQ(run.err(3), "Close the game first.");
        EXPECT_EQ(run.err(4), "Wait for the running job or game to finish first.");
        EXPECT_EQ(run.err(7), "Close the game first, then restart to update.");
        EXPECT_TRUE(run.ok(5)["running"].get<bool>());
        EXPECT_TRUE(run.ok(6)["game_running"].is_null());
        // toc.bin is still in the data folder, so neither the refused extraction nor the refused
        // uninstall touched the data.
        EXPECT_TRUE(fs::exists(folder.data_dir() / "toc.bin"));
        std::vector<fs::path> logs;
        for (const auto& entry : fs::directory_iterator(folder / "logs"))
            if (entry.path().filename().string().starts_with("nr1-"))
                logs.push_back(entry.path());
        // Only the first launcher's log exists.
        ASSERT_EQ(logs.size(), 1u) << "a second copy of the game was started";
        auto exited = run.events("game://exited");
        ASSERT_EQ(exited.size(), 1u);
        // The game ended by a kill, so the code is null, and the exit is reported with the first
        // launcher's log.
        EXPECT_EQ(exited[0].dump(),
                  json::Json({{"game", "nr1"}, {"code", nullptr}, {"log", logs[0]}, {"message", nullptr}}).dump());
    }
}

// A second launcher on another data folder knows nothing of the game, and plays its own.
TEST(Launch, AGameOnAnotherDataFolderHoldsNothingBack)
{
    GameFolder playing, other;
    playing.install();
    other.install();
    TempDir build;
    copy_mock_build(build.path());
    playing.choose_build(build.path());
    auto env = playing.env({{"MOCK_RUNTIME_PLAY_SECONDS", "600"}});
    RunningDriver launcher(env);
    launcher.send(launch(2));
    ASSERT_TRUE(launcher.answered(2));
    launcher.kill();

    // The second folder knows nothing of the game running for the first: its snapshot is empty,
    // its own launch succeeds and ends.
    auto run = run_headless({request(1, "get_snapshot"), launch(2), await_exit()}, other.env(quick_game()));
    // The long game of the first folder is killed only after this run.
    kill_processes_in(build.path());
    EXPECT_TRUE(run.ok(1)["game_running"].is_null());
    EXPECT_TRUE(run.ok(2).is_null());
    EXPECT_EQ(run.events("game://exited").size(), 1u);
}

TEST(Launch, ALongLogIsSearchedInBoundedMemory)
{
    // Skipped wherever address_space_limits_work is false.
    if (!address_space_limits_work)
        GTEST_SKIP() << "an address-space limit tells nothing under AddressSanitizer";
    struct Case {
        const char* name;
        std::string runtime;
        std::string message;
    };
    // The first three cases each hold far more log than the limit allows, as many lines, a long
    // prefix before a panic or one single line; the last has a byte that is not text, so no
    // message is found at all.
    const Case cases[] = {
        {"300 MB of error lines", "yes 'error: lost' | head -c 300000000\necho '  error: not at the start'",
         "error: lost"},
        {"a panic after 30 MB of log",
         "yes 'all is well' | head -c 30000000\necho \"thread 'main' panicked at src/main.rs:1:1:\"\n"
         "echo '  boom  '\necho 'note: run with RUST_BACKTRACE=1'",
         "thread 'main' panicked at src/main.rs:1:1:\nboom"},
        // Only its first part counts, but all of it must be text.
        {"a line of 300 MB", "echo 'error: first'\nhead -c 300000000 /dev/zero | tr '\\0' x; echo", "error: first"},
        {"a byte that is not text after 30 MB",
         "echo 'error: first'\nyes 'all is well' | head -c 30000000\nprintf '\\377\\n'", ""},
    };
    for (const auto& c : cases) {
        GameFolder folder;
        folder.install();
        auto build = folder / "build";
        // Each runtime runs its case's text and then exits with 1, so every case expects code 1.
        make_script_build(build, "exit 0", c.runtime + "\nexit 1");
        folder.choose_build(build);
        // Far below what the log held whole would take.
        auto run = run_headless_limited(384, {launch(1), await_exit(), request(2, "get_snapshot")}, folder.env());
        auto exited = run.events("game://exited");
        ASSERT_EQ(exited.size(), 1u) << c.name << ": " << run.stderr_text;
        EXPECT_EQ(exited[0]["code"], 1) << c.name;
        // An empty expected message stands for a JSON null.
        EXPECT_EQ(exited[0]["message"], c.message.empty() ? json::Json() : json::Json(c.message)) << c.name;
        EXPECT_TRUE(run.ok(2)["game_running"].is_null()) << c.name;
        // No report from the game exit watcher may appear on stderr, whatever the size of the log.
        EXPECT_EQ(run.stderr_text.find("game exit watcher"), std::string::npos) << c.name << ": " << run.stderr_text;
        std::ifstream log(exited[0]["log"].get<std::string>());
        // "--- exit: 1 ---\n" is exactly 16 bytes, so the last 16 bytes of the log must be that
        // line.
        log.seekg(-16, std::ios::end);
        std::string end(16, '\0');
        log.read(end.data(), 16);
        EXPECT_EQ(end, "--- exit: 1 ---\n") << c.name;
    }
}

TEST(Launch, ATakenLogNameGetsACounter)
{
    GameFolder folder;
    folder.install();
    // Every name of the coming seconds is taken twice, so the launch must count on to 3.
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    // Covers from one second before now to 30 after, so whatever second the launch lands on, both
    // the plain name and the "-2" name are taken.
    for (auto second = now.count() - 1; second < now.count() + 30; ++second) {
        write_text(folder / ("logs/nr1-" + std::to_string(second) + ".log"), "");
        write_text(folder / ("logs/nr1-" + std::to_string(second) + "-2.log"), "");
    }
    auto run = run_headless({launch(1), await_exit()}, folder.env(quick_game()));
    auto exited = run.events("game://exited");
    ASSERT_EQ(exited.size(), 1u);
    fs::path log = exited[0]["log"].get<std::string>();
    EXPECT_TRUE(log.filename().string().ends_with("-3.log")) << log;
    auto taken = log.filename().string();
    // Dropping the six characters of "-3.log" and adding ".log" gives the plain name of the same
    // second, which must exist, so the counter belongs to the second the launch took.
    EXPECT_TRUE(fs::exists(log.parent_path() / (taken.substr(0, taken.size() - 6) + ".log")));
}

// A link to nothing counts as a free name, so the log is made there: in the logs folder, never at the link's target.
TEST(Launch, ALinkToNothingAtTheLogNameMakesNoFileElsewhere)
{
    GameFolder folder;
    folder.install();
    TempDir outside;
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    // Every log name of those seconds is a link to a file that does not exist in an empty folder
    // outside.
    for (auto second = now.count() - 1; second < now.count() + 30; ++second)
        fs::create_symlink(outside / (std::to_string(second) + ".log"),
                           folder / ("logs/nr1-" + std::to_string(second) + ".log"));
    auto run = run_headless({launch(1), await_exit()}, folder.env(quick_game()));
    auto exited = run.events("game://exited");
    ASSERT_EQ(exited.size(), 1u);
    fs::path log = exited[0]["log"].get<std::string>();
    EXPECT_EQ(log.parent_path(), folder / "logs");
    // symlink_status looks at the entry itself, so the log must be a regular file and not a link.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(log))) << log;
    EXPECT_TRUE(read_text(log).ends_with("--- exit: 0 ---\n")) << read_text(log);
    // Nothing was made at any link's target.
    EXPECT_TRUE(fs::is_empty(outside.path()));
}

TEST(Launch, TheWindowIsMinimisedOnlyWhenAskedAtTheLaunch)
{
    GameFolder folder;
    folder.install();
    auto asked = run_headless({request(1, "set_minimize_while_playing", {{"value", true}}), launch(2), await_exit()},
                              folder.env(quick_game()));
    std::vector<std::string> calls;
    for (const auto& line : asked.lines)
        if (line.contains("host"))
            calls.push_back(line["host"]);
    // Asked before the launch: the window is minimised at the start and restored and focused at
    // the end, in that order.
    EXPECT_EQ(calls, (std::vector<std::string>{"minimize_window", "restore_window", "focus_window"}));

    // Turning the choice on while the game already plays changes nothing for that game, so no
    // window calls appear.
    auto later = run_headless({request(1, "set_minimize_while_playing", {{"value", false}}), launch(2),
                               request(3, "set_minimize_while_playing", {{"value", true}}), await_exit()},
                              folder.env(quick_game()));
    ASSERT_EQ(later.events("game://exited").size(), 1u);
    EXPECT_TRUE(later.host_calls("minimize_window").empty());
    EXPECT_TRUE(later.host_calls("restore_window").empty());
}

TEST(Launch, AFailedGameIsReportedWithItsMessage)
{
    struct Case {
        Env env;
        json::Json code;
        json::Json message;
        std::string exit_line;
    };
    // The exit code 3 with an error gives its message, a kill by a signal gives a null code with
    // the message, and exit 5 without an error line gives a null message.
    const Case cases[] = {
        {{{"MOCK_RUNTIME_EXIT", "3"}, {"MOCK_RUNTIME_ERROR", "no toc.bin"}},
         3,
         "error: no toc.bin",
         "--- exit: 3 ---\n"},
        {{{"MOCK_RUNTIME_EXIT", "kill"}, {"MOCK_RUNTIME_ERROR", "lost"}},
         nullptr,
         "error: lost",
         "--- exit: killed by a signal ---\n"},
        {{{"MOCK_RUNTIME_EXIT", "5"}}, 5, nullptr, "--- exit: 5 ---\n"},
    };
    GameFolder folder;
    folder.install();
    for (const auto& c : cases) {
        // quick_game keeps the case's own variables and only adds the play time.
        auto run = run_headless({launch(1), await_exit()}, folder.env(quick_game(c.env)));
        auto exited = run.events("game://exited");
        ASSERT_EQ(exited.size(), 1u);
        EXPECT_EQ(exited[0]["code"], c.code) << c.exit_line;
        EXPECT_EQ(exited[0]["message"], c.message) << c.exit_line;
        EXPECT_TRUE(read_text(exited[0]["log"].get<std::string>()).ends_with(c.exit_line)) << c.exit_line;
    }
}

// The watcher appends its exit line to the log only while a file stands there: a named pipe put in the log's
// place must not hold it, nor the event the page waits for.
TEST(Launch, ANamedPipeInPlaceOfTheLogHoldsNoWatcher)
{
    GameFolder folder;
    // The extractor writes the data description into its fifth argument; the runtime finds its log
    // through its standard output, removes it, puts a named pipe in its place and exits with 1.
    make_script_build(folder / "build",
                      R"(printf '%s' '{"disc":"X","data_format":1,"extractor_version":"1","ntsc_only":false,"files":0,)"
                      R"("bytes":0}' > "$5/extract-info.json")",
                      "log=$(readlink /proc/$$/fd/1) && rm \"$log\" && mkfifo \"$log\" && exit 1");
    folder.choose_build(folder / "build");
    folder.install();
    // Given 30 seconds, the run must still get its exit event.
    auto run = run_headless({launch(1), await_exit()}, folder.env(), {}, std::chrono::seconds(30));
    run.ok(1);
    auto exited = run.events("game://exited");
    ASSERT_EQ(exited.size(), 1u);
    EXPECT_EQ(exited[0]["code"], 1);
    // Nothing was read from the pipe, so no message.
    EXPECT_EQ(exited[0]["message"], nullptr);
    EXPECT_TRUE(fs::is_fifo(exited[0]["log"].get<std::string>()));
}

TEST(Launch, RefusalsStartNothing)
{
    GameFolder folder;
    // The folder is not installed: nr1 is refused for its missing data, nr3 as unsupported, and
    // nr2 for having no version chosen.
    auto run = run_headless(
        {launch(1), request(2, "launch_game", {{"game", "nr3"}}), request(3, "launch_game", {{"game", "nr2"}})},
        folder.env());
    EXPECT_EQ(run.err(1), "The game data is not installed.");
    EXPECT_EQ(run.err(2), "This game is not supported yet.");
    EXPECT_EQ(run.err(3), "No version is chosen for this game. Pick one above the Play button.");

    // Installed data of format 3 is refused, since the mock build needs format 1.
    write_text(folder.data_dir() / "extract-info.json",
               R"({"disc":"X","data_format":3,"extractor_version":"1","ntsc_only":false,"files":0,"bytes":0})");
    auto stale = run_headless({launch(1)}, folder.env());
    EXPECT_EQ(
        stale.err(1),
        "The installed data is format 3, but Kestrun 0.1.0-mock needs format 1. Re-extract from your disc image.");

    auto build = folder / "build";
    make_script_build(build, "exit 0");
    // The manifest names as runtime a file that is not executable, so starting it fails with
    // Permission denied, and no game counts as running and no exit event follows.
    write_text(build / "kestrun-manifest.json",
               R"({"schema":1,"name":"kestrun","version":"9.9","game":"nr1","runtime":"bin/data",)"
               R"("extractor":"bin/extract","supported_discs":[],"data_format":3})");
    write_text(build / "bin/data", "not a program");
    folder.choose_build(build);
    auto broken = run_headless({launch(1), request(2, "get_snapshot")}, folder.env());
    EXPECT_EQ(broken.err(1), "Could not start the game (" + (build / "bin/data").string() + "): Permission denied");
    EXPECT_TRUE(broken.ok(2)["game_running"].is_null());
    EXPECT_TRUE(broken.events("game://exited").empty());
}

TEST(Launch, ExitMessageComesFromTheLastErrorOrPanic)
{
    TempDir dir;
    // The last "error:" line at the start of a line wins, trimmed of trailing spaces and the
    // carriage return; the last panic line wins, joined with the trimmed lines after it up to a
    // "note:" line or a blank one; no such line, or a byte that is not text, gives no message.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"error: first\nmore\nerror: second  \r\nend\n", "error: second"},
        {"  error: indented\nthread 'main' panicked at src/main.rs:1\n  boom \nnote: run with BACKTRACE\n",
         "thread 'main' panicked at src/main.rs:1\nboom"},
        {"x panicked at here\nnote: details\n", "x panicked at here"},
        {"x panicked at here\n   \nafter\n", "x panicked at here"},
        {"old panicked at one\nnew panicked at two\n", "new panicked at two"},
        {"nothing to see\n", std::nullopt},
        {"error: not text \xff\n", std::nullopt},
    };
    for (const auto& [text, message] : cases) {
        write_text(dir / "game.log", text);
        EXPECT_EQ(launch::find_exit_message(dir / "game.log"), message) << text;
    }
    // A log that does not exist gives no message.
    EXPECT_EQ(launch::find_exit_message(dir / "missing.log"), std::nullopt);
}

} // namespace
} // namespace kestrun::test
