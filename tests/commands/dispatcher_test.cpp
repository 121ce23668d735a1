/*
 * Drives the command dispatcher end to end through run_headless. Each test feeds a list of JSON
 * requests with ids, plus an environment that points KESTRUN_DATA_ROOT at a temporary folder, then
 * reads each answer by id as a value (ok) or a refusal text (err). The cases cover the first
 * snapshot of an empty data folder, refusals of unknown names and mistyped arguments, and how
 * settings are saved, kept after a failed write, and recovered from unreadable or older files.
 * Other cases send paths that cannot become JSON strings or that hold a NUL byte. The last builds
 * an App by hand and calls invoke_handler with a responder that throws on its first delivery.
 */
#include "commands/dispatcher.hpp"
#include "core/app.hpp"
#include "core/app_state.hpp"
#include "support/game_folder.hpp"
#include "support/headless.hpp"
#include "support/mock_build.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <new>

namespace kestrun::test {
namespace {

// The snapshot of a folder never used before has default settings with schema 2, nr1 and nr2
// playable with their default feeds, nr3 and nr4 with no feed, and no job, running game or
// launcher update. default_data_root is copied from the answer itself because it depends on the
// machine. The unused ignored argument shows that get_snapshot accepts keys it does not read.
TEST(Dispatcher, FreshDataFolderSnapshot)
{
    TempDir root;
    auto run = run_headless({request(1, "get_snapshot", {{"ignored", 1}})}, {{"KESTRUN_DATA_ROOT", root.path()}});
    const auto& snapshot = run.ok(1);
    EXPECT_EQ(
        snapshot.dump(),
        json::Json::parse(R"({"launcher_version":"0.3.0","platform":"linux","data_root":")" + root.path().string() +
                          R"(","default_data_root":")" + snapshot["default_data_root"].get<std::string>() +
                          R"(","settings":{"schema":2,"active_versions":{},"feeds":{},"dev_versions":[],)"
                          R"("ntsc_only":false,"minimize_while_playing":false},"actives":{},)"
                          R"("playable":["nr1","nr2"],"feeds":{"nr1":{"enabled":true,"owner":"kestrun-builds",)"
                          R"("repo":"kestrun"},"nr2":{"enabled":true,"owner":"kestrun-builds","repo":"kestrun2"},)"
                          R"("nr3":null,"nr4":null},"job":null,"game_running":null,"launcher_update":null})")
            .dump());
    // Answering the first command has already created these four folders under the data root.
    for (auto folder : {"versions", "logs", "settings", "games"})
        EXPECT_TRUE(std::filesystem::is_directory(root.path() / folder)) << folder;
}

// Command names are matched exactly, with no trimming or case folding (ids 1 to 3). Arguments are
// checked for presence and JSON type before the handler runs: a string or an integer where a
// boolean is wanted, an array in place of an object (which reads as a missing key), and a null
// game. Game names are case-sensitive too.
TEST(Dispatcher, RefusalsComeFromTheBridgeBeforeTheBodyRuns)
{
    TempDir root;
    auto run = run_headless(
        {
            request(1, "get_snapshoT"),
            request(2, ""),
            request(3, "get_snapshot "),
            request(4, "set_ntsc_only", {{"value", "true"}}),
            request(5, "set_ntsc_only"),
            request(6, "set_ntsc_only", json::Json::array({true})),
            request(7, "game_status", {{"game", nullptr}}),
            request(8, "game_status", {{"game", "NR1"}}),
            request(9, "set_minimize_while_playing", {{"value", 1}}),
            request(10, "get_snapshot"),
        },
        {{"KESTRUN_DATA_ROOT", root.path()}});
    EXPECT_EQ(run.err(1), "Command get_snapshoT not found");
    EXPECT_EQ(run.err(2), "Command  not found");
    EXPECT_EQ(run.err(3), "Command get_snapshot  not found");
    EXPECT_EQ(run.err(4),
              "invalid args `value` for command `set_ntsc_only`: invalid type: string \"true\", expected a boolean");
    EXPECT_EQ(run.err(5), "command set_ntsc_only missing required key value");
    EXPECT_EQ(run.err(6), "command set_ntsc_only missing required key value");
    EXPECT_EQ(run.err(7), "invalid args `game` for command `game_status`: invalid type: null, expected a string");
    EXPECT_EQ(run.err(8), "Unknown game \"NR1\"");
    EXPECT_EQ(
        run.err(9),
        "invalid args `value` for command `set_minimize_while_playing`: invalid type: integer `1`, expected a boolean");
    // None of the refused set_ntsc_only calls changed the setting, and no settings file was
    // written.
    EXPECT_FALSE(run.ok(10)["settings"]["ntsc_only"].get<bool>());
    EXPECT_FALSE(std::filesystem::exists(root / "settings/launcher.json"));
}

// An accepted preference change answers with the full snapshot and writes the settings with
// two-space indentation and no trailing newline. Setting the same value again is answered the same
// way.
TEST(Dispatcher, PreferenceWritesThePrettySettingsFile)
{
    TempDir root;
    auto run =
        run_headless({request(1, "set_ntsc_only", {{"value", true}}), request(2, "set_ntsc_only", {{"value", true}})},
                     {{"KESTRUN_DATA_ROOT", root.path()}});
    EXPECT_TRUE(run.ok(1)["settings"]["ntsc_only"].get<bool>());
    EXPECT_TRUE(run.ok(2)["settings"]["ntsc_only"].get<bool>());
    EXPECT_EQ(read_text(root / "settings/launcher.json"), "{\n"
                                                          "  \"schema\": 2,\n"
                                                          "  \"active_versions\": {},\n"
                                                          "  \"feeds\": {},\n"
                                                          "  \"dev_versions\": [],\n"
                                                          "  \"ntsc_only\": true,\n"
                                                          "  \"minimize_while_playing\": false\n"
                                                          "}");
    // The save leaves no launcher.json.tmp behind.
    EXPECT_FALSE(std::filesystem::exists(root / "settings/launcher.json.tmp"));
}

TEST(Dispatcher, FailedSaveKeepsTheOldFileAndTheChangeInMemory)
{
    TempDir root;
    write_text(root / "settings/launcher.json", R"({"ntsc_only":true})");
    // A folder where the temporary file would go makes the write fail like a full or read-only disk.
    std::filesystem::create_directories(root / "settings/launcher.json.tmp");
    auto run = run_headless({request(1, "set_minimize_while_playing", {{"value", true}}), request(2, "get_snapshot")},
                            {{"KESTRUN_DATA_ROOT", root.path()}});
    // The save fails with the system's text for writing to a directory, yet the change stays in
    // memory. The next snapshot shows it while the file on disk is untouched.
    EXPECT_EQ(run.err(1), "Could not save settings: Is a directory");
    EXPECT_TRUE(run.ok(2)["settings"]["minimize_while_playing"].get<bool>());
    EXPECT_EQ(read_text(root / "settings/launcher.json"), R"({"ntsc_only":true})");
}

TEST(Dispatcher, UnparsableSettingsAreReportedOnceAndLeftUntilTheNextSave)
{
    TempDir root;
    // active_version here lacks its id, so the whole file fails to parse.
    const std::string broken = "{\"ntsc_only\": true,\n \"active_version\": {\"source\": \"official\"}}";
    write_text(root / "settings/launcher.json", broken);
    auto first =
        run_headless({request(1, "get_snapshot"), request(2, "list_versions")}, {{"KESTRUN_DATA_ROOT", root.path()}});
    // Loading reports the parse error once on standard error, with its line and column, then falls
    // back to defaults. That is why ntsc_only reads false although the file says true.
    EXPECT_EQ(first.stderr_text, "[kestrun-launcher] " + (root / "settings/launcher.json").string() +
                                     " is unreadable (missing field `id` at line 2 column 41); using defaults\n");
    EXPECT_FALSE(first.ok(1)["settings"]["ntsc_only"].get<bool>());
    // Reading alone leaves the unreadable file as it was.
    EXPECT_EQ(read_text(root / "settings/launcher.json"), broken);

    // The next process that saves writes the defaults plus its change, so the true ntsc_only from
    // the broken file is lost.
    auto second = run_headless({request(1, "set_minimize_while_playing", {{"value", true}})},
                               {{"KESTRUN_DATA_ROOT", root.path()}});
    second.ok(1);
    auto saved = read_text(root / "settings/launcher.json");
    EXPECT_NE(saved.find("\"minimize_while_playing\": true"), std::string::npos);
    EXPECT_NE(saved.find("\"ntsc_only\": false"), std::string::npos);
}

// A schema 1 file is upgraded on load: its single active_version is filed under nr1. The nr1 feed
// keeps its own repo and takes the other fields from the defaults; the top-level official owner
// does not reach it.
TEST(Dispatcher, LegacyKeysMoveToTheirGameOnTheFirstSave)
{
    TempDir root;
    write_text(root / "settings/launcher.json",
               R"({"schema":1,"active_version":{"source":"official","id":"nr1-1.0"},)"
               R"("official":{"owner":"someone"},"feeds":{"nr1":{"repo":"mine"}},"extra":[1]})");
    auto run = run_headless({request(1, "set_ntsc_only", {{"value", false}})}, {{"KESTRUN_DATA_ROOT", root.path()}});
    const auto& settings = run.ok(1)["settings"];
    EXPECT_EQ(settings["schema"], 2);
    EXPECT_EQ(settings["active_versions"]["nr1"]["id"], "nr1-1.0");
    EXPECT_EQ(settings["feeds"]["nr1"].dump(), R"({"enabled":true,"owner":"kestrun-builds","repo":"mine"})");
    auto saved = read_text(root / "settings/launcher.json");
    // The closing quote in the search keeps active_versions from matching. The old key and the
    // unknown extra key are both gone from the saved file.
    EXPECT_EQ(saved.find("active_version\""), std::string::npos);
    EXPECT_EQ(saved.find("extra"), std::string::npos);
}

TEST(Dispatcher, PathsThatAreNotUtf8CannotBeAnswered)
{
    TempDir parent;
    // The folder name holds a byte that is not valid UTF-8, so the path works on disk but cannot
    // be written into a JSON string.
    auto root = parent.path() / "data-\xff";
    auto run = run_headless({request(1, "get_snapshot"), request(2, "set_ntsc_only", {{"value", true}})},
                            {{"KESTRUN_DATA_ROOT", root.string()}});
    // Any answer that carries the data root as a string fails to serialize, so the snapshot itself
    // cannot be sent.
    EXPECT_EQ(run.err(1), "JSON error: path contains invalid UTF-8 characters");
    // The change itself is made and saved; only the answer cannot be written.
    EXPECT_EQ(run.err(2), "JSON error: path contains invalid UTF-8 characters");
    EXPECT_NE(read_text(root / "settings/launcher.json").find("\"ntsc_only\": true"), std::string::npos);
}

// Each command gets a path or id with an escaped NUL followed by more text. Each must refuse it
// rather than pass it to the system, where the C string would end at the NUL and name a real file.
TEST(Dispatcher, APathHoldingANulByteIsRefusedBeforeTheSystemCutsItShort)
{
    namespace fs = std::filesystem;
    GameFolder folder;
    folder.install();
    auto dir = (folder / "files").string();
    // The real files and the installed build sit at the prefix before each NUL, so a command that
    // cut the path short would find them and act on them.
    write_text(folder / "files/passwd", "root:x:0:0");
    write_text(folder / "logs/mine.log", "a log");
    zip_mock_build(folder / "files/build.zip");
    copy_mock_build(folder / "versions/official/nr1-1.0");
    // A one-byte NUL string used to spell the refusals, which echo the full path back.
    const std::string nul(1, '\0');
    const std::string root = folder.root().string();
    const std::string mock = mock_build_dir().string();

    struct Case {
        const char* command;
        // The argument object as the page writes it.
        std::string args;
        std::string refusal;
    };
    const Case cases[] = {
        {"export_target", R"({"game":"nr1","picked":")" + dir + R"(\u0000x"})", "Choose an absolute folder."},
        {"install_version_zip", R"({"path":")" + dir + R"(/build.zip\u0000x"})",
         dir + "/build.zip" + nul + "x does not exist."},
        {"add_dev_version", R"({"path":")" + mock + R"(\u0000x"})", "Choose an existing folder."},
        {"move_data_root", R"({"target":")" + dir + R"(/elsewhere\u0000x"})", "Choose an absolute folder."},
        {"open_log", R"({"path":")" + root + R"(/logs/mine.log\u0000x"})", "That log file no longer exists."},
        {"validate_version", R"({"vref":{"source":"official","id":"nr1-1.0\u0000x"}})",
         "invalid version id \"nr1-1.0" + nul + "x\""},
        {"uninstall_version", R"({"vref":{"source":"official","id":"nr1-1.0\u0000x"}})",
         "invalid version id \"nr1-1.0" + nul + "x\""},
        // Last: a job that started would make every later command wait for it.
        {"start_extract", R"({"game":"nr1","iso":")" + dir + R"(/passwd\u0000.iso"})",
         dir + "/passwd" + nul + ".iso does not exist."},
        {"start_export", R"({"game":"nr1","to":")" + dir + R"(/out\u0000x","what":["text"]})",
         "Choose an absolute folder."},
    };
    std::vector<json::Json> input;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        input.push_back(request(int(i), cases[i].command, json::Json::parse(cases[i].args)));
    input.push_back(request(100, "get_snapshot"));
    auto run = run_headless(input, folder.env());
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(run.err(int(i)), cases[i].refusal) << cases[i].command;

    // The snapshot and the folders show no effect from any refused command. No job runs, the data
    // root has not moved, no log was revealed, the build is still installed, and no development
    // folder or export target exists.
    const auto& snapshot = run.ok(100);
    EXPECT_TRUE(snapshot["job"].is_null());
    EXPECT_EQ(snapshot["data_root"], root);
    EXPECT_EQ(snapshot["settings"]["dev_versions"].size(), 1u);
    EXPECT_TRUE(run.host_calls("reveal_path").empty());
    EXPECT_TRUE(fs::exists(folder / "versions/official/nr1-1.0/kestrun-manifest.json"));
    EXPECT_FALSE(fs::exists(folder / "versions/development"));
    for (auto name : {"out", "elsewhere"})
        EXPECT_FALSE(fs::exists(folder / "files" / name)) << name;
}

// A responder whose first delivery runs out of memory, as a host's may; it hands on what it delivers after.
commands::Responder failing_once(std::function<void(commands::Answer)> deliver)
{
    // The counter is shared, so every copy of the responder counts together. Only the very first
    // call throws; each later answer goes on to deliver.
    auto tries = std::make_shared<int>(0);
    return [deliver = std::move(deliver), tries](commands::Answer answer) {
        if ((*tries)++ == 0)
            throw std::bad_alloc();
        deliver(std::move(answer));
    };
}

// Such a call, inline or from either kind of task, still gets one answer, the failure's, and the launcher
// goes on.
TEST(Dispatcher, ACallWhoseFirstAnswerCannotBeDeliveredIsAnsweredOnceWithTheFailure)
{
    TempDir root;
    // The host drops every event; only answers matter here.
    RecordingHost host{[](const json::Json&) {}};
    App app(host, app::build_static_config());
    // The state is registered directly, with the temporary folder as both data root and default
    // root and with default settings.
    app.register_state(std::make_unique<AppState>(root.path(), root.path(), Settings{}));
    const std::pair<std::string, std::string> calls[] = {
        {"get_snapshot", "{}"},                   // inline, a value
        {"set_ntsc_only", R"({"value":"true"})"}, // inline, a refusal
        {"validate_version", "{}"},               // a pool task
        {"official_releases", "{}"},              // a task that waits on the network
    };
    std::mutex lock;
    std::map<std::string, std::vector<commands::Answer>> delivered;
    for (const auto& [name, args] : calls) {
        // Answers are stored under a lock because the pool and network tasks deliver them from
        // other threads.
        auto deliver = [&, name](commands::Answer answer) {
            std::lock_guard guard(lock);
            delivered[name].push_back(std::move(answer));
        };
        commands::CommandCall call{name, args, failing_once(deliver)};
        // invoke_handler reports true for every call, even though its first delivery throws.
        EXPECT_TRUE(commands::invoke_handler(app, call)) << name;
    }
    // Waits for every task, so the pool and network calls have answered before the counts are
    // checked.
    app.tasks().join();
    for (const auto& [name, args] : calls) {
        // Each call gets exactly one answer, and it is the failure: the thrown bad_alloc takes the
        // place of the value or refusal that could not be delivered.
        ASSERT_EQ(delivered[name].size(), 1u) << name;
        EXPECT_FALSE(delivered[name][0].ok) << name;
        EXPECT_EQ(delivered[name][0].text, "std::bad_alloc") << name;
    }
}

} // namespace
} // namespace kestrun::test
