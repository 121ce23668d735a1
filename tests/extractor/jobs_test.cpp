#include "support/game_folder.hpp"
#include "support/processes.hpp"
#include "test_paths.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <functional>

namespace kestrun::test {
namespace {

namespace fs = std::filesystem;

// A start_extract request for game nr1 on the folder's disc image, with the id chosen by the
// caller so that several requests can share one run.
json::Json extract(int id, const GameFolder& folder)
{
    return request(id, "start_extract", {{"game", "nr1"}, {"iso", folder.iso().string()}});
}

// An await entry: the requests after it wait until the next finished event has come.
json::Json wait_finished() { return {{"await", "extractor://finished"}}; }

std::vector<std::string> event_types(const HeadlessRun& run)
{
    std::vector<std::string> types;
    for (const auto& payload : run.events("extractor://event"))
        types.push_back(payload["event"]["type"]);
    return types;
}

// The text of the first log in logs whose name begins with prefix. When none matches it returns a
// placeholder, so a check on the text fails instead of the test throwing. The directory's order is
// unspecified, so each call uses a prefix that only one log carries.
std::string only_log(const fs::path& logs, const std::string& prefix)
{
    for (const auto& entry : fs::directory_iterator(logs))
        if (entry.path().filename().string().starts_with(prefix))
            return read_text(entry.path());
    return "(no " + prefix + " log)";
}

TEST(Jobs, ExtractionInstallsTheDataAndVerifyAndExportFollow)
{
    GameFolder folder;
    auto exports = folder / "out";
    auto run = run_headless(
        {
            extract(1, folder),
            request(2, "game_status", {{"game", "nr1"}}),
            wait_finished(),
            request(3, "start_verify", {{"game", "nr1"}}),
            wait_finished(),
            request(4, "start_export",
                    {{"game", "nr1"}, {"to", exports.string()}, {"what", {"models", "text", "models"}}}),
            request(5, "game_status", {{"game", "nr1"}}),
            wait_finished(),
            request(6, "game_status", {{"game", "nr1"}}),
            request(7, "cancel_job"),
        },
        folder.env());
    // start_extract answers the new job's id; the later jobs of the same run get 2 and 3.
    EXPECT_EQ(run.ok(1), 1);
    // game_status asked while the extraction is running reports that job.
    EXPECT_EQ(run.ok(2)["job"].dump(), R"({"job":1,"kind":"extract","game":"nr1"})");
    EXPECT_EQ(run.ok(3), 2);
    EXPECT_EQ(run.ok(4), 3);
    EXPECT_EQ(run.ok(5)["export_dir"], exports.string());
    // cancel_job with no job running answers false.
    EXPECT_FALSE(run.ok(7).get<bool>());

    auto finished = run.events("extractor://finished");
    ASSERT_EQ(finished.size(), 3u);
    // elapsed_ms differs from run to run, so it is removed before the payload is compared as text.
    finished[0].erase("elapsed_ms");
    EXPECT_EQ(finished[0].dump(),
              R"({"job":1,"kind":"extract","game":"nr1","status":"ok","code":0,"message":"Extraction complete."})");
    EXPECT_EQ(finished[1]["message"], "All files match.");
    EXPECT_EQ(finished[2]["message"], "Exported to " + exports.string());

    auto types = event_types(run);
    EXPECT_EQ(std::count(types.begin(), types.end(), "disc"), 1);
    EXPECT_GE(std::count(types.begin(), types.end(), "progress"), 4);
    const auto& status = run.ok(6);
    EXPECT_TRUE(status["installed"].get<bool>());
    // The info is the record that the mock extractor wrote as extract-info.json.
    EXPECT_EQ(status["info"].dump(), R"({"disc":"VQXA_401.17","data_format":1,"extractor_version":"0.1.0-mock",)"
                                     R"("ntsc_only":false,"files":9,"bytes":218452})");
    EXPECT_TRUE(status["job"].is_null());
    // A finished commit leaves neither the staging folder nor the old data behind.
    EXPECT_FALSE(fs::exists(folder / "games/nr1/data.staging"));
    EXPECT_FALSE(fs::exists(folder / "games/nr1/data.old"));
    EXPECT_TRUE(fs::exists(exports / "models/README.txt"));

    auto log = only_log(folder / "logs", "extract-nr1-");
    auto mock = fs::path(source_dir) / "dev/mock";
    // The log begins with "$ " and the extractor's command line, followed by its raw standard
    // output from the first progress line on, and ends with the exit line, where Some(0) is a
    // clean exit code of 0.
    EXPECT_TRUE(log.starts_with("$ " + (mock / "bin/kestrun-extract").string() + " extract --iso " +
                                folder.iso().string() + " --out " + (folder / "games/nr1/data.staging").string() +
                                " --json\n{\"type\":\"progress\""))
        << log;
    EXPECT_TRUE(log.ends_with("}\n--- exit: Some(0) ---\n")) << log;
    // The export kinds are passed to the extractor as given, the duplicate included, joined by
    // commas.
    EXPECT_NE(only_log(folder / "logs", "export-nr1-").find(" --what models,text,models --json\n"), std::string::npos);
}

TEST(Jobs, FailuresKeepTheOldDataAndNameTheirCause)
{
    // One failure: the environment that makes the mock extractor fail in a given way, and the code
    // and message that the finished event must carry.
    struct Case {
        Env env;
        int code;
        std::string message;
    };
    // The message comes from the extractor itself (its report, or its standard error), or is the
    // launcher's own when the extractor says nothing, is killed (code 99) or leaves no usable
    // record (code 99).
    const Case cases[] = {
        {{{"MOCK_EXTRACTOR_FAIL", "21"}},
         21,
         "Nimbus Raiders build VQXE_603.04 (PAL) is recognised but not supported yet"},
        {{{"MOCK_EXTRACTOR_FAIL", "30"}, {"MOCK_EXTRACTOR_FAIL_STYLE", "stderr"}},
         30,
         "write failure: permission denied"},
        {{{"MOCK_EXTRACTOR_FAIL", "20"}, {"MOCK_EXTRACTOR_FAIL_STYLE", "silent"}},
         20,
         "The extractor exited with code 20"},
        {{{"MOCK_EXTRACTOR_FAIL", "kill"}}, 99, "The extractor was stopped by the system"},
        {{{"MOCK_EXTRACTOR_FAIL", "noinfo"}}, 99, "The extractor finished but wrote no extract-info.json"},
        {{{"MOCK_EXTRACTOR_FAIL", "badinfo"}},
         99,
         "extract-info.json is not valid: syntax error while parsing object - unexpected end of input; expected '}' at "
         "line 2 column 1"},
    };
    for (const auto& c : cases) {
        GameFolder folder;
        // Both the live data and an older data.old are set up, so the checks below can show that a
        // failed job changes neither.
        write_text(folder.data_dir() / "extract-info.json", "old record");
        write_text(folder / "games/nr1/data.old/older.bin", "older");
        auto run = run_headless({extract(1, folder)}, folder.env(c.env));
        auto finished = run.events("extractor://finished");
        ASSERT_EQ(finished.size(), 1u) << c.message;
        EXPECT_EQ(finished[0]["status"], "error") << c.message;
        EXPECT_EQ(finished[0]["code"], c.code) << c.message;
        EXPECT_EQ(finished[0]["message"], c.message);
        EXPECT_EQ(read_text(folder.data_dir() / "extract-info.json"), "old record") << c.message;
        EXPECT_EQ(read_text(folder / "games/nr1/data.old/older.bin"), "older") << c.message;
        EXPECT_FALSE(fs::exists(folder / "games/nr1/data.staging")) << c.message;
        // A process killed by a signal has no exit code, so its log ends with None.
        if (c.message.starts_with("The extractor was stopped")) {
            EXPECT_TRUE(only_log(folder / "logs", "extract-").ends_with("\n--- exit: None ---\n"));
        }
    }
}

TEST(Jobs, CancelEndsTheExtractorAndKeepsTheOldData)
{
    GameFolder folder;
    write_text(folder.data_dir() / "extract-info.json", "old record");
    // MOCK_EXTRACTOR_STEP_SECONDS of 5 keeps the extractor busy, so requests 2 to 7 all arrive
    // while job 1 runs.
    auto run = run_headless(
        {
            extract(1, folder),
            extract(2, folder),
            request(3, "launch_game", {{"game", "nr1"}}),
            request(4, "uninstall_game", {{"game", "nr1"}}),
            request(5, "move_data_root", {{"target", (folder / "elsewhere").string()}}),
            request(6, "cancel_job"),
            request(7, "cancel_job"),
            wait_finished(),
            request(8, "cancel_job"),
            request(9, "get_snapshot"),
        },
        folder.env({{"MOCK_EXTRACTOR_STEP_SECONDS", "5"}}));
    EXPECT_EQ(run.ok(1), 1);
    // While a job runs, a second extraction, a launch, an uninstall and a move of the data root
    // are each refused with their own message.
    EXPECT_EQ(run.err(2), "Another extractor job is already running.");
    EXPECT_EQ(run.err(3), "Wait for the extractor to finish first.");
    EXPECT_EQ(run.err(4), "Wait for the running job or game to finish first.");
    EXPECT_EQ(run.err(5), "Wait for the running job or game to finish first.");
    EXPECT_TRUE(run.ok(6).get<bool>());
    // A second cancel, sent before the first has ended the job, also answers true; request 8,
    // after the finished event, answers false.
    EXPECT_TRUE(run.ok(7).get<bool>());
    EXPECT_FALSE(run.ok(8).get<bool>());
    EXPECT_TRUE(run.ok(9)["job"].is_null());
    auto finished = run.events("extractor://finished");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0]["status"], "cancelled");
    EXPECT_EQ(finished[0]["code"], 0);
    EXPECT_EQ(finished[0]["message"], "Cancelled");
    // Well under the 5-second step, so the cancel ended the extractor instead of waiting for it.
    EXPECT_LT(finished[0]["elapsed_ms"].get<int>(), 5000);
    EXPECT_EQ(read_text(folder.data_dir() / "extract-info.json"), "old record");
    EXPECT_FALSE(fs::exists(folder / "games/nr1/data.staging"));
    // The refused move created nothing at its target.
    EXPECT_FALSE(fs::exists(folder / "elsewhere"));
    // No process that has the game folder's path among its arguments is left running.
    EXPECT_FALSE(process_with_argument_runs(folder.root().string()));
}

// Kills what the scripts of a build left running, at the end of the test, whatever its outcome.
struct LeftoverKiller {
    // The folder whose processes are killed when the killer is destroyed.
    fs::path build;
    ~LeftoverKiller() { kill_processes_in(build); }
};

// The smallest record that counts as a finished extraction, written by script builds where the
// real extractor would write its own.
const std::string extract_record =
    R"({"disc":"X","data_format":1,"extractor_version":"1","ntsc_only":false,"files":0,"bytes":0})";

// refused tells whether the driver runs where pid namespaces are refused; only there does a helper
// outside the extractor's group outlive the job.
void a_job_ends_while_helpers_hold_its_pipes(bool refused)
{
    struct Case {
        const char* name;
        // How the extractor starts its helper: in its own process group, or in a session of its own.
        const char* launch;
        bool cancel;
        std::string status;
        // Where the extractor has no pid namespace of its own.
        bool helper_survives;
    };
    // The four combinations of a helper inside or outside the extractor's process group with a job
    // that is cancelled or ends by itself.
    const Case cases[] = {
        {"helper in the group, cancelled", "", true, "cancelled", false},
        {"helper out of the group, cancelled", "setsid", true, "cancelled", true},
        {"helper out of the group, extractor done", "setsid", false, "ok", true},
        {"helper in the group, extractor done", "", false, "ok", false},
    };
    for (const auto& c : cases) {
        GameFolder folder;
        auto build = folder / "build";
        LeftoverKiller killer{build};
        // The helper has written its lines before the extractor goes on: the page hears of it, so a
        // cancel comes only once it has left the group, and an extractor ends only after it.
        make_script_build(
            build, "rm -f helper-started\n" + std::string(c.launch) + " \"$PWD/bin/helper\" &\n" +
                       "while [ ! -e helper-started ]; do sleep 0.05; done\n" +
                       (c.cancel ? "sleep 30" : "printf '%s' '" + extract_record + "' > \"$5/extract-info.json\""));
        // Its error line comes first: once the page has heard the helper, a cancel cannot cut that line off.
        write_text(build / "bin/helper", "#!/bin/sh\necho 'helper error' >&2\n"
                                         "echo '{\"type\":\"info\",\"message\":\"helper runs\"}'\n"
                                         ": > helper-started\nsleep 30\n");
        // Makes the helper script executable, since the extractor runs it by its path.
        fs::permissions(build / "bin/helper", fs::perms::owner_all, fs::perm_options::add);
        folder.choose_build(build);

        // Two jobs in a row (ids 1 and 3, with cancels 2 and 4) show that a helper left by the
        // first does not hold the second back. Each job first awaits an event, the helper's info
        // line, so a cancel comes only after the helper has run.
        std::vector<json::Json> input;
        for (int id : {1, 3}) {
            input.push_back(extract(id, folder));
            input.push_back({{"await", "extractor://event"}});
            if (c.cancel)
                input.push_back(request(id + 1, "cancel_job"));
            input.push_back(wait_finished());
        }
        auto run = run_headless(input, folder.env());
        EXPECT_EQ(run.ok(1), 1) << c.name;
        EXPECT_EQ(run.ok(3), 2) << c.name;
        auto finished = run.events("extractor://finished");
        ASSERT_EQ(finished.size(), 2u) << c.name;
        for (const auto& payload : finished) {
            EXPECT_EQ(payload["status"], c.status) << c.name;
            // Far less than the helper's 30 s: the job did not wait for it.
            EXPECT_LT(payload["elapsed_ms"].get<int>(), 10000) << c.name;
        }
        EXPECT_FALSE(fs::exists(folder / "games/nr1/data.staging")) << c.name;
        // Only a job that ends by itself commits, leaving the record in the live data.
        EXPECT_EQ(fs::exists(folder.data_dir() / "extract-info.json"), !c.cancel) << c.name;
        // A helper is left running only when it is outside the group and the driver runs where
        // namespaces are refused.
        EXPECT_EQ(processes_in(build) > 0, c.helper_survives && refused) << c.name;
        // What the helper wrote before the job stopped reading is kept.
        EXPECT_EQ(event_types(run), (std::vector<std::string>{"info", "info"})) << c.name;
        EXPECT_NE(only_log(folder / "logs", "extract-nr1-").find("\n--- stderr ---\nhelper error\n"), std::string::npos)
            << c.name;
    }
}

// A helper that leaves the extractor's group outlives the job only where the kernel gives the extractor no pid
// namespace of its own.
TEST(Jobs, AJobEndsWhileHelpersOfTheExtractorHoldItsPipes)
{
    // An empty runner runs the driver directly; namespaces_refused() runs it where pid namespaces
    // are refused.
    for (const auto& runner : {std::vector<std::string>{}, namespaces_refused()}) {
        SCOPED_TRACE(runner.empty() ? "in a pid namespace" : "namespaces refused");
        DriverRunner run_by(runner);
        a_job_ends_while_helpers_hold_its_pipes(!runner.empty());
    }
}

// Helpers that keep nothing of the extractor's (no descriptor, no session) are gone by the time the job has
// ended, while the launcher lives on; the job's outcome is the extractor's own. As root, whose extractor has a pid
// namespace of its own, and as a player, whose extractor has one inside a user namespace.
TEST(Jobs, HelpersThatKeepNothingOfTheExtractorEndWithIt)
{
    // One way the extractor ends, and the status, code and message that the finished event must
    // carry for it.
    struct Case {
        const char* name;
        std::string ending;
        bool cancel;
        std::string status;
        int code;
        std::string message;
    };
    // The extractor ends with a record, with an error report and exit 21, killed by SIGKILL after
    // a line on standard error (code 99, and the message taken from that line), or is cancelled
    // while it sleeps.
    const Case cases[] = {
        {"done", "printf '%s' '" + extract_record + "' > \"$5/extract-info.json\"", false, "ok", 0,
         "Extraction complete."},
        {"failed", "echo '{\"type\":\"error\",\"code\":21,\"message\":\"Bad disc\"}'; exit 21", false, "error", 21,
         "Bad disc"},
        {"killed by a signal", "echo 'out of luck' >&2; kill -KILL $$", false, "error", 99, "out of luck"},
        {"cancelled", "exec sleep 30", true, "cancelled", 0, "Cancelled"},
    };
    for (bool player : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(player ? "as a player, " : "as root, ") + c.name);
            GameFolder folder;
            auto build = folder / "build";
            LeftoverKiller killer{build};
            make_script_build(build, start_detached_helpers(build, "time.sleep(30)") +
                                         "echo '{\"type\":\"info\",\"message\":\"helpers run\"}'\n" + c.ending);
            folder.choose_build(build);
            auto env = player ? env_for_nobody(folder) : folder.env();
            DriverRunner run_by(player ? as_nobody() : std::vector<std::string>{});
            // A RunningDriver rather than run_headless, so that processes can be counted while the
            // launcher still runs. The snapshot request is sent after the finished await, so its
            // answer means the job has ended.
            RunningDriver driver(env);
            driver.send(extract(2, folder));
            driver.send({{"await", "extractor://event"}});
            if (c.cancel)
                driver.send(request(3, "cancel_job"));
            driver.send(wait_finished());
            driver.send(request(4, "get_snapshot"));
            ASSERT_TRUE(driver.answered(4));
            // No process of the build remains though the launcher lives on: its helpers ended with
            // the job.
            EXPECT_EQ(processes_in(build), 0);

            auto run = driver.finish();
            auto finished = run.events("extractor://finished");
            ASSERT_EQ(finished.size(), 1u);
            EXPECT_EQ(finished[0]["status"], c.status);
            EXPECT_EQ(finished[0]["code"], c.code);
            EXPECT_EQ(finished[0]["message"], c.message);
            // Only the case that ends with a record and is not cancelled commits data.
            EXPECT_EQ(fs::exists(folder.data_dir() / "extract-info.json"), c.code == 0 && !c.cancel);
        }
}

// The disk fills up as the extractor ends, so that the commit's mark cannot be made. The mark belongs to moving the
// new data in, so that is what the player is told, for a first extraction as for one over old data, which stays
// whole. The data folder is a small file system of its own, mounted in a mount namespace of the driver's own.
TEST(Jobs, AFullDiskAtTheCommitLeavesTheOldDataAndSaysTheNewCouldNotMoveIn)
{
    // Mounting the small file system needs root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "a mount of our own takes root";
    TempDir scratch;
    // Each run writes the record and adds one to a count kept in the data root. On the run named
    // by FILL_ON_RUN it then creates up to 1000 files so that no inode is left for the commit's
    // mark. It hides touch's errors and exits 0, so the extraction itself looks like a success.
    auto build = scratch / "build";
    // Its nth run (FILL_ON_RUN) takes every inode left (the disk has 1000), once its record is written.
    make_script_build(build,
                      "printf '%s' '" + extract_record + "' > \"$5/extract-info.json\"\n" +
                          "runs=$(($(cat \"$KESTRUN_DATA_ROOT/runs\" 2>/dev/null || echo 0) + 1))\n" +
                          "echo $runs > \"$KESTRUN_DATA_ROOT/runs\"\n" + "[ $runs = \"$FILL_ON_RUN\" ] || exit 0\n" +
                          "cd \"$KESTRUN_DATA_ROOT\" && seq -f filler-%g 1000 | xargs touch 2>/dev/null; exit 0");
    // unshare -m gives the driver a mount namespace of its own. There a tmpfs limited to 1000
    // inodes is mounted over the data root and filled with a copy of the seed folder, and then the
    // shell execs the command given to it as $0.
    const std::vector<std::string> on_a_small_disk = {
        "/usr/bin/unshare", "-m", "/bin/sh", "-c",
        "mount -t tmpfs -o size=16m,nr_inodes=1000 kestrun-test \"$KESTRUN_DATA_ROOT\" && "
        "cp -a \"$SEED/.\" \"$KESTRUN_DATA_ROOT\" && exec \"$0\""};
    for (bool over_old_data : {false, true}) {
        SCOPED_TRACE(over_old_data ? "over old data" : "a first extraction");
        GameFolder folder;
        folder.choose_build(build);
        TempDir mount_point;
        // Over old data, the disk fills on the second run, so the first extraction commits and
        // leaves data to keep; a first extraction fills on run 1.
        auto env = folder.env({{"SEED", folder.root().string()}, {"FILL_ON_RUN", over_old_data ? "2" : "1"}});
        // The data root points at the mount point, so the data lives on the small file system.
        env["KESTRUN_DATA_ROOT"] = mount_point.path().string();
        std::vector<json::Json> input;
        if (over_old_data)
            input = {extract(1, folder), wait_finished()};
        input.insert(input.end(), {extract(2, folder), wait_finished(), request(3, "game_status", {{"game", "nr1"}})});

        auto run = run_headless_under(on_a_small_disk, input, env);

        auto finished = run.events("extractor://finished");
        ASSERT_EQ(finished.size(), over_old_data ? 2u : 1u) << run.stderr_text;
        EXPECT_EQ(finished.back()["status"], "error");
        EXPECT_EQ(finished.back()["code"], 30);
        EXPECT_EQ(finished.back()["message"], "Could not move the new data into place: No space left on device");
        // The game stays installed only where old data was there to keep.
        EXPECT_EQ(run.ok(3)["installed"], over_old_data);
    }
}

TEST(Jobs, HelpersLeftInTheGroupAreKilledBeforeTheDataIsCommitted)
{
    GameFolder folder;
    auto build = folder / "build";
    // The helper's working folder, the staging folder, becomes the live data, so the killer is
    // aimed at the data folder.
    LeftoverKiller killer{folder.data_dir()};
    // The helper works in the staging folder, which becomes the live data, and writes once the
    // extractor has been reaped, which is when the data is committed.
    make_script_build(build, "(cd \"$5\"; while kill -0 $$ 2>/dev/null; do sleep 0.01; done; echo late > late.txt; "
                             "sleep 30) &\n"
                             "printf '%s' '" +
                                 extract_record + "' > \"$5/extract-info.json\"");
    folder.choose_build(build);
    auto run = run_headless({extract(1, folder)}, folder.env());
    auto finished = run.events("extractor://finished");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0]["message"], "Extraction complete.");
    // No process is left in the data folder, and late.txt is missing: the helper was killed before
    // the commit and never wrote.
    EXPECT_EQ(processes_in(folder.data_dir()), 0);
    EXPECT_TRUE(fs::exists(folder.data_dir() / "extract-info.json"));
    EXPECT_FALSE(fs::exists(folder.data_dir() / "late.txt"));
}

// Far below what an output held whole would take before the extractor stops; far above a sound job.
constexpr std::size_t job_headroom_mib = 384;
// The longest output line that is kept; the cases below expect lines of exactly this size.
constexpr std::size_t max_output_line = 1024 * 1024;

// A verify job, under the memory limit, by a build whose extractor runs the shell lines.
HeadlessRun limited_verify(GameFolder& folder, const std::string& extractor)
{
    // Writes a valid record so that verify finds installed data. run_headless_limited runs the job
    // under the memory headroom above.
    auto build = folder / "build";
    make_script_build(build, extractor);
    folder.choose_build(build);
    write_text(folder.data_dir() / "extract-info.json", extract_record);
    return run_headless_limited(job_headroom_mib, {request(1, "start_verify", {{"game", "nr1"}})}, folder.env());
}

TEST(Jobs, ALongLineIsCutShortAndTheJobGoesOnInBoundedMemory)
{
    // Skipped under AddressSanitizer, which reserves a great deal of address space, so a limit on
    // it proves nothing there.
    if (!address_space_limits_work)
        GTEST_SKIP() << "an address-space limit tells nothing under AddressSanitizer";
    const std::string done_line = R"({"type":"info","message":"done"})";
    const std::string done = "echo '" + done_line + "'";
    struct Case {
        const char* name;
        std::string extractor;
        // The line kept: its size and its first bytes.
        std::size_t kept;
        std::string begins;
    };
    // A 300 MB line is cut to max_output_line. A line of max_output_line - 1 'x's whose next
    // character would cross the cut keeps max_output_line - 1 bytes, the character dropped whole.
    // 22000 progress records drawn over each other with carriage returns make one line of about
    // 1.4 MB, cut at max_output_line.
    const Case cases[] = {
        {"a line of 300 MB", "head -c 300000000 /dev/zero | tr '\\0' x; echo\n" + done, max_output_line, "xxxx"},
        // A character that the cut would split goes whole.
        {"a character across the cut",
         "head -c " + std::to_string(max_output_line - 1) + " /dev/zero | tr '\\0' x; printf '\\303\\251 and on\\n'\n" +
             done,
         max_output_line - 1, "xxxx"},
        // Progress drawn over itself with carriage returns only: one line of 1.4 MB.
        {"progress ended by carriage returns",
         "i=0; while [ $i -lt 22000 ]; do "
         "printf '{\"type\":\"progress\",\"stage\":\"verify\",\"done\": %05d,\"total\":22000}\\r' $i; "
         "i=$((i+1)); done; echo\n" +
             done,
         max_output_line, R"({"type":"progress")"},
    };
    for (const auto& c : cases) {
        GameFolder folder;
        auto run = limited_verify(folder, c.extractor);
        auto events = run.events("extractor://event");
        // Exactly two events, the cut line and "done": the rest of the long line was skipped and
        // the job read on past it.
        ASSERT_EQ(events.size(), 2u) << c.name;
        auto kept = events[0]["event"]["message"].get<std::string>();
        EXPECT_EQ(kept.size(), c.kept) << c.name;
        EXPECT_TRUE(kept.starts_with(c.begins)) << c.name;
        EXPECT_EQ(events[1]["event"]["message"], "done") << c.name;
        auto finished = run.events("extractor://finished");
        ASSERT_EQ(finished.size(), 1u) << c.name;
        EXPECT_EQ(finished[0]["status"], "ok") << c.name;
        EXPECT_EQ(finished[0]["message"], "All files match.") << c.name;
        auto log = only_log(folder / "logs", "verify-nr1-");
        // The log holds the line as it was kept, followed directly by the next line and the clean
        // exit.
        EXPECT_NE(log.find(kept + "\n" + done_line + "\n--- exit: Some(0) ---\n"), std::string::npos) << c.name;
    }
}

TEST(Jobs, StandardErrorWithoutEndEndsTheJobInBoundedMemory)
{
    if (!address_space_limits_work)
        GTEST_SKIP() << "an address-space limit tells nothing under AddressSanitizer";
    GameFolder folder;
    LeftoverKiller killer{folder / "build"};
    // 720 MB on standard error, far above the memory limit. The job must end with the extractor's
    // code 3, and the last line, "last words", becomes the message.
    auto run = limited_verify(folder, "yes 'all is lost' | head -c 720000000 >&2\necho 'last words' >&2\nexit 3");
    auto finished = run.events("extractor://finished");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0]["code"], 3);
    EXPECT_EQ(finished[0]["message"], "last words");
    EXPECT_EQ(processes_in(folder / "build"), 0);
    auto log = only_log(folder / "logs", "verify-nr1-");
    // Under 70 KiB of log: only the tail of standard error is kept.
    EXPECT_LT(log.size(), 70u * 1024);
    // The end of standard error is kept, from its first whole line on (the lines are 12 bytes each).
    for (const auto& part : {"\n--- stderr ---\nall is lost\n", "\nall is lost\nlast words\n\n--- exit: Some(3) ---\n"})
        EXPECT_NE(log.find(part), std::string::npos) << log.substr(0, 300);
}

TEST(Jobs, OutputLinesBecomeEventsUntilTheFirstThatIsNotText)
{
    GameFolder folder;
    auto build = folder / "build";
    // 20000 bytes: long, but well below max_output_line, so the word comes back whole.
    std::string long_word(20000, 'x');
    // The output is a line ended by "\r\n", an empty line, a line of spaces, a progress record,
    // the long word, an error record, then a line with a byte that is not UTF-8 and one line after
    // it. Standard error ends with a line of two spaces.
    make_script_build(
        build, "printf 'hello\\r\\n\\n   \\n{\"type\":\"progress\",\"stage\":\"Copy\",\"done\":1,\"total\":2}\\n'\n"
               "printf '" +
                   long_word +
                   "\\n'\n"
                   "printf '{\"type\":\"error\",\"code\":21,\"message\":\"M\"}\\n'\n"
                   "printf 'bad \\377 line\\nnever seen\\n'\n"
                   "echo 'first problem' >&2; echo 'last problem' >&2; echo '  ' >&2\n"
                   "exit 20");
    folder.choose_build(build);
    write_text(folder.data_dir() / "extract-info.json",
               R"({"disc":"X","data_format":1,"extractor_version":"1","ntsc_only":false,"files":0,"bytes":0})");
    auto run = run_headless({request(1, "start_verify", {{"game", "nr1"}})}, folder.env());
    auto events = run.events("extractor://event");
    // Four events: "hello" without its carriage return, the progress record's text as a message,
    // the long word and the error record. The empty and blank lines give no event, and the line
    // that is not text ends the events.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].dump(), R"({"job":1,"kind":"verify","game":"nr1","event":{"type":"info","message":"hello"}})");
    EXPECT_EQ(events[1]["event"]["message"], R"({"type":"progress","stage":"Copy","done":1,"total":2})");
    EXPECT_EQ(events[2]["event"]["message"], long_word);
    EXPECT_EQ(events[3]["event"].dump(), R"({"type":"error","code":21,"message":"M"})");
    auto finished = run.events("extractor://finished");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0]["code"], 20);
    // The message is the last line of standard error that is not blank; the line of spaces after
    // it is passed over.
    EXPECT_EQ(finished[0]["message"], "last problem");
    auto log = only_log(folder / "logs", "verify-nr1-");
    // The log keeps the empty and blank lines as they were.
    EXPECT_NE(log.find("\nhello\n\n   \n{"), std::string::npos) << log;
    // Output after the line that is not text is not logged either.
    EXPECT_EQ(log.find("never seen"), std::string::npos);
    EXPECT_TRUE(log.ends_with("\n--- stderr ---\nfirst problem\nlast problem\n  \n\n--- exit: Some(20) ---\n")) << log;
}

TEST(Jobs, AJobRunsWithoutItsLog)
{
    GameFolder folder;
    // A file where the logs folder belongs makes the log impossible to create; the job must still
    // run and finish ok.
    fs::remove_all(folder / "logs");
    write_text(folder / "logs", "a file where the folder should be");
    auto run = run_headless({extract(1, folder)}, folder.env());
    EXPECT_FALSE(run.events("extractor://event").empty());
    ASSERT_EQ(run.events("extractor://finished").size(), 1u);
    EXPECT_EQ(run.events("extractor://finished")[0]["status"], "ok");
}

// The log's name is known to the second, so a named pipe or a link can stand there in advance; the job must neither
// wait on the pipe, nor write through the link, nor lose its log to either.
TEST(Jobs, AJobReplacesWhatStandsAtItsLog)
{
    TempDir outside;
    auto elsewhere = outside / "elsewhere.txt";
    const std::pair<const char*, std::function<void(const fs::path&)>> cases[] = {
        {"a named pipe", [](const fs::path& log) { ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0); }},
        {"a link to a file elsewhere", [&](const fs::path& log) { fs::create_symlink(elsewhere, log); }},
    };
    for (const auto& [name, plant] : cases) {
        SCOPED_TRACE(name);
        GameFolder folder;
        fs::create_directories(folder / "logs");
        write_text(elsewhere, "not the launcher's");
        auto now = std::time(nullptr);
        // Plants something at every name from one second before now to 29 seconds after, covering
        // any second in which the job could start within the 30-second run.
        for (auto second = now - 1; second < now + 30; ++second)
            plant(folder / "logs" / ("extract-nr1-" + std::to_string(second) + ".log"));
        // The run is given 30 seconds, matching the span of names planted.
        auto run = run_headless({extract(1, folder)}, folder.env(), {}, std::chrono::seconds(30));
        ASSERT_EQ(run.events("extractor://finished").size(), 1u);
        EXPECT_EQ(run.events("extractor://finished")[0]["status"], "ok");
        std::vector<fs::path> logs;
        // The one regular file that is not a link must be the job's own log.
        for (const auto& entry : fs::directory_iterator(folder / "logs"))
            if (entry.is_regular_file() && !entry.is_symlink())
                logs.push_back(entry.path());
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_TRUE(read_text(logs[0]).ends_with("--- exit: Some(0) ---\n")) << read_text(logs[0]);
        // The link's target keeps its text: nothing was written through the link.
        EXPECT_EQ(read_text(elsewhere), "not the launcher's");
    }
}

TEST(Jobs, StartChecksAnswerTheirRefusal)
{
    GameFolder folder;
    // A folder named image.iso passes the name check, but is not a file to read.
    fs::create_directories(folder / "image.iso");
    for (auto name : {"DISC.ISO", "disc.IsO"})
        write_text(folder / name, "");
    auto run = run_headless(
        {
            request(1, "start_extract", {{"game", "nr1"}, {"iso", (folder / ".iso").string()}}),
            request(2, "start_extract", {{"game", "nr1"}, {"iso", "disc.iso.zip"}}),
            request(3, "start_extract", {{"game", "nr1"}, {"iso", "disc"}}),
            request(4, "start_extract", {{"game", "nr1"}, {"iso", (folder / "image.iso").string()}}),
            request(5, "start_extract", {{"game", "nr3"}, {"iso", (folder / "DISC.ISO").string()}}),
            request(6, "start_extract", {{"game", "nr2"}, {"iso", (folder / "disc.IsO").string()}}),
            request(7, "start_verify", {{"game", "nr1"}}),
            request(8, "start_export", {{"game", "nr1"}, {"to", "/x"}, {"what", {"text"}}}),
            request(9, "export_target", {{"game", "nr1"}, {"picked", "relative"}}),
            request(10, "start_extract", {{"game", "nr1"}, {"iso", (folder / "DISC.ISO").string()}}),
            wait_finished(),
            request(11, "start_export", {{"game", "nr1"}, {"to", "out"}, {"what", {"text"}}}),
            request(12, "start_export", {{"game", "nr1"}, {"to", "/x"}, {"what", {"Text"}}}),
            request(13, "start_export", {{"game", "nr1"}, {"to", "/x"}, {"what", json::Json::array()}}),
            request(14, "start_export", {{"game", "nr1"}, {"to", "/x"}, {"what", {"text", "sound"}}}),
            request(15, "get_snapshot"),
        },
        folder.env());
    // A bare ".iso", a name ending in ".zip" and a name with no extension are all refused before
    // any check of existence.
    for (int id : {1, 2, 3})
        EXPECT_EQ(run.err(id), "Please choose a .iso disc image.") << id;
    EXPECT_EQ(run.err(4), (folder / "image.iso").string() + " does not exist.");
    // nr3 is a game that is not supported; nr2 is one with no version chosen.
    EXPECT_EQ(run.err(5), "This game is not supported yet.");
    EXPECT_EQ(run.err(6), "No version is chosen for this game. Pick one above the Play button.");
    EXPECT_EQ(run.err(7), "The game data is not installed.");
    EXPECT_EQ(run.err(8), "The game data is not installed.");
    EXPECT_EQ(run.err(9), "Choose an absolute folder.");
    // This extraction, of a file whose name ends in upper-case "ISO", is accepted, and the await
    // that follows lets it finish before the exports below.
    EXPECT_EQ(run.ok(10), 1);
    // A relative folder is refused even once the data is installed.
    EXPECT_EQ(run.err(11), "Choose an absolute folder.");
    // A kind in the wrong case, an empty list, and a list with one kind that is not known are all
    // refused.
    for (int id : {12, 13, 14})
        EXPECT_EQ(run.err(id), "Choose at least one kind of asset to export.") << id;
    // None of the refused exports started a job, and the one extraction has finished.
    EXPECT_TRUE(run.ok(15)["job"].is_null());
    // The refused exports to /x left nothing there.
    EXPECT_FALSE(fs::exists("/x"));
}

TEST(Jobs, NtscOnlyIsPassedToTheExtractor)
{
    GameFolder folder;
    // The second argument marks the chosen build as NTSC-only; the flag reaches the extractor's
    // command line, and the mock writes it into its record.
    folder.choose_build(fs::path(source_dir) / "dev/mock", true);
    auto run = run_headless({extract(1, folder)}, folder.env());
    ASSERT_EQ(run.events("extractor://finished").size(), 1u);
    EXPECT_NE(only_log(folder / "logs", "extract-").find(" --ntsc-only --json\n"), std::string::npos);
    EXPECT_NE(read_text(folder.data_dir() / "extract-info.json").find("\"ntsc_only\": true"), std::string::npos);
}

TEST(Jobs, ExportTargetPicksTheFolderToWriteInto)
{
    GameFolder folder;
    auto games = folder / "Games";
    write_text(games / "save.dat", "x");
    write_text(folder / "earlier/export-info.json", "{}");
    write_text(folder / "exports/old.txt", "x");
    fs::create_directories(folder / "empty");
    // A folder of unrelated files gets a kestrun-nr1-exports folder inside it; a folder holding an
    // export-info.json, a folder named exports, an empty folder and a missing folder are each used
    // as they are.
    const std::pair<fs::path, std::string> cases[] = {
        {games, games.string() + "/kestrun-nr1-exports"},    {folder / "earlier", (folder / "earlier").string()},
        {folder / "exports", (folder / "exports").string()}, {folder / "empty", (folder / "empty").string()},
        {folder / "missing", (folder / "missing").string()},
    };
    std::vector<json::Json> input;
    // The request ids start at 0, one per case, so the answers can be matched by index.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        input.push_back(request(int(i), "export_target", {{"game", "nr1"}, {"picked", cases[i].first.string()}}));
    auto run = run_headless(input, folder.env());
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(run.ok(int(i)), cases[i].second);
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

TEST(Jobs, PickIsoTakesOnlyDiscImages)
{
    GameFolder folder;
    // One run per choice: dialogs of overlapping tasks would take their answers in any order.
    const std::pair<json::Json, json::Json> cases[] = {
        {"/media/DISC.ISO", {{"id", 1}, {"ok", "/media/DISC.ISO"}}},
        {"/media/disc.bin", {{"id", 1}, {"err", "Please choose a .iso disc image."}}},
        {"/media/..", {{"id", 1}, {"err", "Please choose a .iso disc image."}}},
        {nullptr, {{"id", 1}, {"ok", nullptr}}},
    };
    for (const auto& [choice, answer] : cases) {
        // The dialog entry sets the host's answer to the file picker; null is a dialog closed
        // without a choice, which answers ok with null.
        auto run = run_headless({json::Json{{"dialog", choice}}, request(1, "pick_iso")}, folder.env());
        EXPECT_EQ(run.answer(1), answer);
        // The picker is asked for with a fixed title, filter name and both cases of the pattern.
        EXPECT_EQ(
            run.host_calls("pick_file").at(0).dump(),
            R"j({"title":"Choose your Nimbus Raiders disc image","filter":"PS2 disc image (.iso)","patterns":["*.iso","*.ISO"]})j");
    }
}

TEST(Jobs, AFloodOfProgressReachesThePageThrottled)
{
    GameFolder folder;
    folder.install();
    auto run =
        run_headless({request(1, "start_verify", {{"game", "nr1"}})}, folder.env({{"MOCK_EXTRACTOR_FLOOD", "200000"}}));
    auto finished = run.events("extractor://finished");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0]["status"], "ok");
    auto events = run.events("extractor://event");
    // One event per 80 ms of the flood at the most, and its last line, which completes the count.
    auto budget = finished[0]["elapsed_ms"].get<std::size_t>() / 80 + 30;
    EXPECT_LT(events.size(), budget);
    // The throttle may drop lines in the middle but must still deliver the last one, which carries
    // the full count.
    bool saw_last = std::any_of(events.begin(), events.end(), [](const json::Json& payload) {
        return payload["event"].value("done", 0) == 200000 && payload["event"].value("total", 0) == 200000;
    });
    EXPECT_TRUE(saw_last);
    auto log = only_log(folder / "logs", "verify-nr1-");
    // The log keeps every line, the last file of the flood included, though the page saw only some
    // of them.
    EXPECT_NE(log.find("\"file\":\"flood/200000.bin\"}\n"), std::string::npos);
}

} // namespace
} // namespace kestrun::test
