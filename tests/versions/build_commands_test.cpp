/*
 * Exercises the build-management commands: adding, choosing, validating, listing, removing and
 * uninstalling builds. Most tests run the launcher headless against a throwaway data root and use
 * a mock build folder whose runtime is steered by MOCK_RUNTIME_* environment variables. Settings
 * are checked both in command answers and in the settings file written under the data root. A
 * fixture calls the command functions directly on an App with hand-filled job and game slots, to
 * show that both changing commands are refused while something runs.
 */
#include "core/app.hpp"
#include "core/app_state.hpp"
#include "core/running_job.hpp"
#include "support/file_modes.hpp"
#include "support/headless.hpp"
#include "support/processes.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"
#include "versions/build_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace kestrun::test {
namespace {

namespace fs = std::filesystem;

// The mock build folder in the source tree; its manifest and its runtime's --version-json answer
// are the two JSON constants below.
const std::string mock = std::string(source_dir) + "/dev/mock";

using Env = std::map<std::string, std::optional<std::string>>;

// One command in a run of its own: task commands run side by side, so an order needs separate runs.
HeadlessRun call(const TempDir& root, const std::string& cmd, json::Json args, Env env = {})
{
    // Every call points the launcher at the test's own data root, so successive calls on one root
    // see each other's settings through its files.
    env["KESTRUN_DATA_ROOT"] = root.path().string();
    return run_headless({request(1, cmd, std::move(args))}, env);
}

// The object form of a version reference to a development build, keyed by its folder path.
json::Json dev_ref(const std::string& path) { return {{"source", "development"}, {"id", path}}; }

json::Json settings_file(const TempDir& root) { return json::Json::parse(read_text(root / "settings/launcher.json")); }

// What add_dev_version is expected to echo back as the manifest of the unmodified mock.
const json::Json mock_manifest = json::Json::parse(R"({"schema":1,"name":"kestrun","version":"0.1.0-mock","game":"nr1",
    "runtime":"bin/kestrun","extractor":"bin/kestrun-extract","supported_discs":["VQXA_401.17"],"data_format":1})");
// The runtime's probe answer when no MOCK_RUNTIME_* variable changes it.
const json::Json mock_runtime =
    json::Json::parse(R"({"name":"kestrun","version":"0.1.0-mock","game":"nr1","data_format":1})");

TEST(BuildCommands, AddChooseValidateAndRemoveTheMockBuild)
{
    TempDir root;
    // A freshly added build is listed but neither active nor managed. It has no problem, since
    // runtime and manifest agree.
    auto added = call(root, "add_dev_version", {{"path", mock}}).ok(1);
    EXPECT_EQ(added, (json::Json{{"ref", dev_ref(mock)},
                                 {"path", mock},
                                 {"manifest", mock_manifest},
                                 {"runtime", mock_runtime},
                                 {"problem", nullptr},
                                 {"active", false},
                                 {"managed", false}}));

    // Choosing the build files it under the game its manifest names, nr1, both in the answer and
    // in the settings file.
    auto chosen = call(root, "set_active_version", {{"vref", dev_ref(mock)}}).ok(1);
    EXPECT_EQ(chosen["actives"], (json::Json{{"nr1",
                                              {{"ref", dev_ref(mock)},
                                               {"version", "0.1.0-mock"},
                                               {"game", "nr1"},
                                               {"data_format", 1},
                                               {"problem", nullptr}}}}));
    EXPECT_EQ(settings_file(root)["active_versions"]["nr1"], dev_ref(mock));

    // The reference is given here as a two-element array, which the host accepts in place of the
    // object form.
    auto valid = call(root, "validate_version", {{"vref", json::Json::array({"development", mock})}}).ok(1);
    EXPECT_EQ(valid["runtime"], mock_runtime);
    EXPECT_TRUE(valid["active"].get<bool>());

    // The same folder written another way is not listed twice, but the answer keeps the text given.
    auto again = call(root, "add_dev_version", {{"path", mock + "//"}}).ok(1);
    EXPECT_EQ(again["ref"]["id"], mock + "//");
    EXPECT_EQ(again["path"], mock + "//");
    EXPECT_FALSE(again["active"].get<bool>());
    // The settings keep a single entry in the original spelling, so the second spelling was
    // matched to the first as the same folder.
    EXPECT_EQ(settings_file(root)["dev_versions"], json::Json::array({{{"path", mock}}}));

    // Removing by another spelling takes the entry off the list but keeps the choice stored as the
    // original text, which then no longer resolves.
    auto removed = call(root, "remove_dev_version", {{"path", mock + "/"}}).ok(1);
    // The list empties, but the active choice still holds the original text and now reports a
    // problem instead of disappearing.
    EXPECT_EQ(removed["settings"]["dev_versions"], json::Json::array());
    EXPECT_EQ(removed["actives"]["nr1"]["problem"], "this development build is no longer in the list");
    // Removing a build from the list never touches the folder itself.
    EXPECT_TRUE(fs::exists(mock + "/kestrun-manifest.json"));

    // Removing by the stored text also forgets the choice.
    call(root, "add_dev_version", {{"path", mock}}).ok(1);
    // This time the path matches the stored choice exactly, so the actives map comes back empty.
    removed = call(root, "remove_dev_version", {{"path", mock}}).ok(1);
    EXPECT_EQ(removed["actives"], json::Json::object());
}

TEST(BuildCommands, AddDevVersionRefusesWhatIsNotABuildFolder)
{
    TempDir root;
    // Fixtures for the refusals: a regular file, a folder without a manifest, and a folder with a
    // directory where the manifest file should be.
    write_text(root / "plain-file", "");
    fs::create_directories(root / "no-manifest");
    fs::create_directories(root / "manifest-folder/kestrun-manifest.json");
    auto no_manifest = "This folder has no kestrun-manifest.json. Pick the build folder that contains it.";
    struct Case {
        std::string path;
        std::string message;
    };
    // A relative path, a bare tilde and a tilde with a slash are refused like a missing folder, so
    // none of them is expanded or resolved.
    std::vector<Case> cases = {
        {"", "Choose an existing folder."},
        {"dev/mock", "Choose an existing folder."},
        {"~", "Choose an existing folder."},
        {"~/", "Choose an existing folder."},
        {(root / "plain-file").string(), "Choose an existing folder."},
        {(root / "missing").string(), "Choose an existing folder."},
        {(root / "no-manifest").string(), no_manifest},
        {(root / "manifest-folder").string(), no_manifest},
    };
    // All cases go into one headless run, each with its index as its request id; they are
    // independent, so running side by side does not matter.
    std::vector<json::Json> requests;
    for (std::size_t i = 0; i < cases.size(); ++i)
        requests.push_back(request(static_cast<int>(i), "add_dev_version", {{"path", cases[i].path}}));
    auto run = run_headless(requests, {{"KESTRUN_DATA_ROOT", root.path().string()}});
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(run.err(static_cast<int>(i)), cases[i].message) << cases[i].path;
    // No refusal writes settings, so the settings file never gets created.
    EXPECT_FALSE(fs::exists(root / "settings/launcher.json"));
}

TEST(BuildCommands, RuntimeAnswersThatDoNotFitTheManifest)
{
    struct Case {
        Env env;
        std::string problem;
    };
    // Each case changes one field of the runtime's answer. The last gives the data format as a
    // string, which counts as no valid object at all rather than as a mismatch.
    for (const auto& [env, problem] : {
             Case{{{"MOCK_RUNTIME_NAME", "Kestrun"}}, "The runtime reports name \"Kestrun\", expected kestrun"},
             Case{{{"MOCK_RUNTIME_GAME", "nr2"}}, "The runtime is for nr2, the manifest says nr1"},
             Case{{{"MOCK_RUNTIME_DATA_FORMAT", "2"}}, "The runtime expects data format 2, the manifest says 1"},
             Case{{{"MOCK_RUNTIME_DATA_FORMAT", "\"1\""}}, "the runtime did not print a --version-json object"},
         }) {
        // A fresh root per case, so each build is added to an empty list.
        TempDir root;
        // Still listed, with the probe's message; choosing it is refused with the same text.
        auto added = call(root, "add_dev_version", {{"path", mock}}, env).ok(1);
        EXPECT_EQ(added["problem"], problem);
        EXPECT_EQ(added["manifest"], mock_manifest);
        EXPECT_EQ(added["runtime"], nullptr);
        // The same environment must be passed again, because every call starts a new launcher
        // whose runtime probe reads it.
        EXPECT_EQ(call(root, "set_active_version", {{"vref", dev_ref(mock)}}, env).err(1), problem);
        EXPECT_EQ(settings_file(root)["active_versions"], json::Json::object());
        // The build stays listed with its problem; only the choice is refused.
        EXPECT_EQ(settings_file(root)["dev_versions"].size(), 1u);
    }
}

TEST(BuildCommands, ARuntimeThatHangsIsKilledAfterTenSeconds)
{
    TempDir root;
    TempDir copy;
    // Works on a copy, so the count of processes left running from the folder concerns this test
    // alone.
    ASSERT_TRUE(copy_dir_all(mock, copy.path()).ok());
    auto started = std::chrono::steady_clock::now();
    auto added = call(root, "add_dev_version", {{"path", copy.path().string()}}, {{"MOCK_RUNTIME_HANG", "1"}}).ok(1);
    // The call must not return before the ten-second limit, and afterwards the hung runtime must
    // be gone.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(added["problem"], "The runtime did not answer --version-json within 10 s");
    EXPECT_EQ(processes_in(copy.path()), 0);
    // The folder stays in the list even though its runtime failed.
    auto listed = call(root, "list_versions", json::Json::object()).ok(1);
    // The hung build is still the single listed entry, with the path as given.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["path"], copy.path().string());
}

TEST(BuildCommands, VrefFaultsAreRefusedByTheHost)
{
    TempDir root;
    // An official build folder with nothing in it, for the request further down that expects a
    // normal answer.
    fs::create_directories(root / "versions/official/gone-by-hand");
    auto prefix = std::string("invalid args `vref` for command `validate_version`: ");
    struct Case {
        json::Json vref;
        std::string message;
    };
    // Shape faults come back with the command and argument named. Id faults (empty, "..", hidden
    // names, a colon) and unlisted development paths come back without that prefix.
    std::vector<Case> cases = {
        {json::Json::object(), prefix + "missing field `source`"},
        {{{"id", "x"}}, prefix + "missing field `source`"},
        {{{"source", "official"}}, prefix + "missing field `id`"},
        {json::Json::array(), prefix + "invalid length 0, expected struct VersionRef with 2 elements"},
        {json::Json::array({"official"}), prefix + "invalid length 1, expected struct VersionRef with 2 elements"},
        {json::Json::array({"official", "a", "b"}), prefix + "invalid length 3, expected fewer elements in array"},
        {{{"source", "Official"}, {"id", "x"}},
         prefix + "unknown variant `Official`, expected `official` or `development`"},
        {{{"source", json::Json::object()}, {"id", "x"}},
         prefix + "invalid value: map, expected map with a single key"},
        {{{"source", {{"official", nullptr}, {"development", nullptr}}}, {"id", "x"}},
         prefix + "invalid value: map, expected map with a single key"},
        {{{"source", "official"}, {"id", ""}}, "invalid version id \"\""},
        {{{"source", "official"}, {"id", "../x"}}, "invalid version id \"../x\""},
        {{{"source", "development"}, {"id", ".hidden"}}, "invalid version id \".hidden\""},
        {{{"source", "development"}, {"id", "/not/listed"}}, "this development build is no longer in the list"},
    };
    std::vector<json::Json> requests;
    for (std::size_t i = 0; i < cases.size(); ++i)
        requests.push_back(request(static_cast<int>(i), "validate_version", {{"vref", cases[i].vref}}));
    // Ids after the table go to two requests: one with an extra key and the source given as a
    // single-key map, and one with no arguments at all.
    int gone = static_cast<int>(cases.size());
    requests.push_back(request(gone, "validate_version",
                               {{"vref", {{"source", {{"official", nullptr}}}, {"id", "gone-by-hand"}, {"more", 1}}}}));
    // A request with no vref key gets its own message rather than a field error.
    requests.push_back(request(gone + 1, "validate_version"));
    auto run = run_headless(requests, {{"KESTRUN_DATA_ROOT", root.path().string()}});
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(run.err(static_cast<int>(i)), cases[i].message) << cases[i].vref.dump();

    // A build folder emptied by hand is a normal answer that names the problem.
    auto folder = (root / "versions/official/gone-by-hand").string();
    // The extra key is ignored and the single-key map is read as the source. The empty folder gets
    // a normal answer naming the missing manifest, marked managed because it sits under
    // versions/official.
    EXPECT_EQ(run.ok(gone), (json::Json{{"ref", {{"source", "official"}, {"id", "gone-by-hand"}}},
                                        {"path", folder},
                                        {"manifest", nullptr},
                                        {"runtime", nullptr},
                                        {"problem", "No kestrun-manifest.json in " + folder},
                                        {"active", false},
                                        {"managed", true}}));
    EXPECT_EQ(run.err(gone + 1), "command validate_version missing required key vref");
}

TEST(BuildCommands, UninstallDeletesAManagedBuildAndForgetsItsChoice)
{
    TempDir root;
    // A managed build is a copy of the mock placed in the data root's official versions folder,
    // with its folder name as its id.
    auto folder = root / "versions/official/nr1-0.1.0-mock";
    ASSERT_TRUE(copy_dir_all(mock, folder).ok());
    json::Json ref = {{"source", "official"}, {"id", "nr1-0.1.0-mock"}};
    ASSERT_EQ(call(root, "set_active_version", {{"vref", ref}}).ok(1)["actives"]["nr1"]["problem"], nullptr);

    // Four requests in one run: a development build, the managed build twice, and an id containing
    // a colon.
    auto run = run_headless({request(1, "uninstall_version", {{"vref", dev_ref(mock)}}),
                             request(2, "uninstall_version", {{"vref", ref}}),
                             request(3, "uninstall_version", {{"vref", ref}}),
                             request(4, "uninstall_version", {{"vref", {{"source", "official"}, {"id", "a:b"}}}})},
                            {{"KESTRUN_DATA_ROOT", root.path().string()}});
    // Development builds cannot be uninstalled; they can only leave the list.
    EXPECT_EQ(run.err(1), "This build lives in its own folder; remove it from the list instead.");
    // Uninstalling deletes the folder and drops its game's choice.
    EXPECT_EQ(run.ok(2)["actives"], json::Json::object());
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(settings_file(root)["active_versions"], json::Json::object());
    // A folder that is already gone counts as removed.
    EXPECT_EQ(run.ok(3)["actives"], json::Json::object());
    // An invalid id is refused with the same text validate_version gives.
    EXPECT_EQ(run.err(4), "invalid version id \"a:b\"");
}

TEST(BuildCommands, UninstallThatCannotDeleteKeepsTheChoice)
{
    TempDir root;
    auto folder = root / "versions/official/nr1-0.1.0-mock";
    ASSERT_TRUE(copy_dir_all(mock, folder).ok());
    json::Json ref = {{"source", "official"}, {"id", "nr1-0.1.0-mock"}};
    call(root, "set_active_version", {{"vref", ref}}).ok(1);
    // Even root cannot move an immutable folder.
    auto locked = "chattr +i '" + folder.string() + "' 2>/dev/null";
    if (std::system(locked.c_str()) != 0)
        GTEST_SKIP() << "chattr +i is not available here";
    auto refused = call(root, "uninstall_version", {{"vref", ref}}).err(1);
    // The flag is cleared right after the attempt so the temporary directory can be removed.
    std::system(("chattr -i '" + folder.string() + "'").c_str());
    // A failed delete is an error carrying the system's text, and both the choice and the build
    // stay as they were.
    EXPECT_EQ(refused, "Could not remove " + folder.string() + ": Operation not permitted");
    EXPECT_EQ(settings_file(root)["active_versions"]["nr1"], ref);
    EXPECT_EQ(call(root, "validate_version", {{"vref", ref}}).ok(1)["problem"], nullptr);
}

// An immutable file inside: the build's name goes, and its choice with it, but the player is told that its files
// still take their space; they wait out of view, and the next uninstall in that folder deletes them.
TEST(BuildCommands, UninstallThatCannotDeleteAFileSaysSoAndTriesAgainLater)
{
    TempDir root;
    auto builds = root / "versions/official";
    auto folder = builds / "nr1-0.1.0-mock";
    ASSERT_TRUE(copy_dir_all(mock, folder).ok());
    // An extra file in the build, made immutable below, so the folder as a whole cannot be
    // deleted.
    write_text(folder / "data/locked.bin", "x");
    json::Json ref = {{"source", "official"}, {"id", "nr1-0.1.0-mock"}};
    call(root, "set_active_version", {{"vref", ref}}).ok(1);
    {
        // Holds the flag for this block only; leaving the block clears it, so the later uninstall
        // can succeed.
        ImmutableFile locked(folder / "data/locked.bin", root.path());
        if (!locked.made())
            GTEST_SKIP() << "no immutable files on this file system";
        // The uninstall reports the failure, yet the build is no longer listed and its choice is
        // dropped. Its files sit aside under the one hidden entry counted below.
        EXPECT_EQ(call(root, "uninstall_version", {{"vref", ref}}).err(1),
                  "Could not remove " + folder.string() + ": Operation not permitted");
        EXPECT_EQ(call(root, "list_versions", json::Json::object()).ok(1), json::Json::array());
        EXPECT_EQ(settings_file(root)["active_versions"], json::Json::object());
        EXPECT_EQ(hidden_entries(builds).size(), 1u);
    }
    // Uninstalling the now unlisted ref succeeds and takes the hidden leftovers with it.
    call(root, "uninstall_version", {{"vref", ref}}).ok(1);
    EXPECT_EQ(hidden_entries(builds), std::set<std::string>{});
}

TEST(BuildCommands, SetActiveFollowsTheManifestsGame)
{
    TempDir root;
    TempDir build;
    ASSERT_TRUE(copy_dir_all(mock, build.path()).ok());
    // A copy of the mock whose manifest names nr3, with the runtime told to agree.
    auto manifest = mock_manifest;
    manifest["game"] = "nr3";
    write_text(build / "kestrun-manifest.json", manifest.dump());
    Env nr3 = {{"MOCK_RUNTIME_GAME", "nr3"}};
    call(root, "add_dev_version", {{"path", build.path().string()}}, nr3).ok(1);
    auto chosen = call(root, "set_active_version", {{"vref", dev_ref(build.path().string())}}, nr3).ok(1);
    EXPECT_EQ(chosen["actives"]["nr3"]["ref"], dev_ref(build.path().string()));
    EXPECT_FALSE(chosen["actives"].contains("nr1"));
    // playable lists the known games. nr5 is not among them, so a manifest naming it is refused
    // even though the runtime agrees.
    EXPECT_EQ(chosen["playable"], json::Json::array({"nr1", "nr2", "nr3"}));

    manifest["game"] = "nr5";
    write_text(build / "kestrun-manifest.json", manifest.dump());
    EXPECT_EQ(
        call(root, "set_active_version", {{"vref", dev_ref(build.path().string())}}, {{"MOCK_RUNTIME_GAME", "nr5"}})
            .err(1),
        "Unknown game \"nr5\"");
}

// The slots are filled by running jobs and games; here they are filled by hand.
class BusyRefusal : public ::testing::Test {
protected:
    // The App gets a state built with empty Settings, with the temporary root passed as both
    // directory arguments.
    BusyRefusal() : app(host, app::build_static_config())
    {
        app.register_state(std::make_unique<AppState>(root.path(), root.path(), Settings{}));
        // The folder exists but is empty, so a call that got past the busy check would fail on the
        // missing manifest, as the last test shows.
        fs::create_directories(root / "versions/official/nr1-1.0");
    }

    // Calls a command function directly with a fixed official vref, turning success into "done"
    // and failure into its text.
    std::string answer(Result<void> (*body)(App&, const commands::Arguments&), const char* name)
    {
        commands::Arguments args(name, R"({"vref":{"source":"official","id":"nr1-1.0"}})");
        auto done = body(app, args);
        return done ? "done" : done.error();
    }

    void expect_refusals()
    {
        EXPECT_EQ(answer(versions::set_active_version, "set_active_version"), busy);
        EXPECT_EQ(answer(versions::uninstall_version, "uninstall_version"), busy);
        // The uninstall refusal came before any deletion.
        EXPECT_TRUE(fs::exists(root / "versions/official/nr1-1.0"));
    }

    // The one text both commands give while a slot is taken.
    const std::string busy = "Wait for the running job or game to finish first.";
    TempDir root;
    RecordingHost host{[](const json::Json&) {}};
    // Declared after root and host, so both exist before the constructor builds app from host and
    // uses root.
    App app;
};

TEST_F(BusyRefusal, WhileAJobRuns)
{
    // A job for nr2 blocks changes to an nr1 build too, so any running job counts, not only one
    // for the same game.
    auto job = std::make_shared<RunningJob>();
    job->game = "nr2";
    app.state().job_slot()->job = job;
    expect_refusals();
}

TEST_F(BusyRefusal, WhileTheGameRuns)
{
    app.state().game_slot()->game = "nr1";
    expect_refusals();
    // Once the game slot is emptied, the same call gets past the busy check and fails on the empty
    // folder instead.
    app.state().game_slot()->game.reset();
    EXPECT_EQ(answer(versions::set_active_version, "set_active_version"),
              "No kestrun-manifest.json in " + (root / "versions/official/nr1-1.0").string());
}

} // namespace
} // namespace kestrun::test
