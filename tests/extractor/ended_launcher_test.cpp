// Jobs of a launcher that ends by SIGKILL: what its extractor started stops writing before the next job, the
// next start puts back only data that a commit of its own set aside, and the player's exports come back.

#include "support/game_folder.hpp"
#include "support/launcher_runs.hpp"
#include "support/mock_build.hpp"
#include "support/processes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

namespace kestrun::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string extract_record =
    R"({"disc":"X","data_format":1,"extractor_version":"1","ntsc_only":false,"files":0,"bytes":0})";

json::Json extract(const GameFolder& folder)
{
    return request(1, "start_extract", {{"game", "nr1"}, {"iso", folder.iso().string()}});
}

const json::Json finished = {{"await", "extractor://finished"}};

bool installed(const GameFolder& folder)
{
    return run_headless({request(1, "game_status", {{"game", "nr1"}})}, folder.env()).ok(1)["installed"] == true;
}

// Kills what the scripts of a build left running, at the end of the test, whatever its outcome.
struct LeftoverKiller {
    fs::path build;
    ~LeftoverKiller() { kill_processes_in(build); }
};

bool runs_with(const std::string& text, std::chrono::milliseconds within)
{
    for (auto deadline = std::chrono::steady_clock::now() + within; std::chrono::steady_clock::now() < deadline;) {
        if (!process_with_argument_runs(text))
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return process_with_argument_runs(text);
}

// The runner's command (none: the driver itself) runs the launcher that is killed.
void what_the_extractor_started_stops_writing(const std::vector<std::string>& runner)
{
    GameFolder folder;
    auto writer = folder / "writer";
    LeftoverKiller killer{writer};
    // The extractor and a helper it starts both write into the staging folder for half a minute.
    make_script_build(
        writer,
        R"(sh -c 'i=0; while [ $i -lt 3000 ]; do echo stale > "$1/helper-$i"; i=$((i+1)); sleep 0.01; done' helper-of-"$PWD" "$5" &
i=0; while [ $i -lt 3000 ]; do echo stale > "$5/extractor-$i"; i=$((i+1)); sleep 0.01; done)");
    folder.choose_build(writer);
    auto staging = folder / "games/nr1/data.staging";
    {
        DriverRunner run_by(runner);
        run_headless_killed_when(
            [&] { return fs::exists(staging / "helper-0") && fs::exists(staging / "extractor-0"); },
            {extract(folder), finished}, folder.env());
    }

    EXPECT_FALSE(runs_with((writer / "bin/extract").string(), 5000ms)) << "the extractor outlived its launcher";

    folder.choose_build(mock_build_dir());
    folder.install();
    std::this_thread::sleep_for(300ms);
    std::set<std::string> mock_files;
    for (const auto& file : files_under(folder.data_dir()))
        if (!file.starts_with("helper-") && !file.starts_with("extractor-"))
            mock_files.insert(file);
    EXPECT_EQ(files_under(folder.data_dir()), mock_files) << "the new data has files of the ended launcher's job";
    EXPECT_TRUE(mock_files.contains("toc.bin"));
    EXPECT_FALSE(process_with_argument_runs("helper-of-" + writer.string()));
}

// Where the kernel gives the extractor no pid namespace, the lock its helpers inherit is what ends them.
TEST(EndedLauncher, WhatItsExtractorStartedStopsWritingBeforeTheNextJob)
{
    for (const auto& runner : {std::vector<std::string>{}, namespaces_refused()}) {
        SCOPED_TRACE(runner.empty() ? "in a pid namespace" : "namespaces refused");
        what_the_extractor_started_stops_writing(runner);
    }
}

// Helpers that keep nothing of the extractor's (no descriptor, no session) write into the staging folder until the
// launcher is killed: as root, whose extractor has a pid namespace of its own, and as a player, whose extractor has
// one inside a user namespace.
TEST(EndedLauncher, HelpersThatKeepNothingOfTheExtractorEndWithTheLauncher)
{
    for (bool player : {false, true}) {
        SCOPED_TRACE(player ? "as a player" : "as root");
        GameFolder folder;
        auto writer = folder / "writer";
        LeftoverKiller killer{writer};
        make_script_build(writer, start_detached_helpers(writer, R"(for i in range(3000):
    with open(f"{sys.argv[2]}/{sys.argv[1]}-{i}", "w") as out:
        out.write("stale")
    time.sleep(0.01))") + "exec sleep 30");
        folder.choose_build(writer);
        auto env = player ? env_for_nobody(folder) : folder.env();
        auto staging = folder / "games/nr1/data.staging";
        {
            DriverRunner run_by(player ? as_nobody() : std::vector<std::string>{});
            run_headless_killed_when(
                [&] { return fs::exists(staging / "python-0") && fs::exists(staging / "setsid-0"); },
                {extract(folder), finished}, env);
        }
        EXPECT_FALSE(runs_with((writer / "bin/helper.py").string(), 5000ms)) << "a helper outlived its launcher";

        folder.choose_build(mock_build_dir());
        std::string message;
        folder.install(&message);
        EXPECT_EQ(message, "Extraction complete.");
        for (const auto& file : files_under(folder.data_dir()))
            EXPECT_FALSE(file.starts_with("python-") || file.starts_with("setsid-")) << file;
    }
}

// A re-extraction killed after its swap, as the player's exports leave the old copy of the data for the new.
void reextract_killed_after_the_swap(GameFolder& folder)
{
    folder.install();
    write_text(folder.data_dir() / "from-before.bin", "old");
    write_text(folder.data_dir() / "exports/mine.txt", "mine");
    auto old_exports = folder / "games/nr1/data.old/exports";
    run_headless_traced({"-P", old_exports.string(), "-e", "trace=rename,renameat,renameat2", "-e",
                         "inject=rename,renameat,renameat2:signal=KILL:when=1"},
                        {extract(folder), finished}, folder.env());
    ASSERT_TRUE(fs::exists(old_exports / "mine.txt")) << "the kill did not come after the swap";
    ASSERT_TRUE(fs::exists(folder.data_dir() / "toc.bin"));
}

TEST(EndedLauncher, ExportsLeftInTheOldDataComeBackAtTheNextStart)
{
    GameFolder folder;
    reextract_killed_after_the_swap(folder);
    if (HasFatalFailure())
        return;

    EXPECT_TRUE(installed(folder));
    EXPECT_EQ(read_text(folder.data_dir() / "exports/mine.txt"), "mine");
    EXPECT_FALSE(fs::exists(folder.data_dir() / "from-before.bin"));
    EXPECT_FALSE(fs::exists(folder / "games/nr1/data.old/exports"));
}

TEST(EndedLauncher, AnUninstalledGameStaysUninstalledAfterAKilledFirstExtraction)
{
    GameFolder folder;
    reextract_killed_after_the_swap(folder);
    if (HasFatalFailure())
        return;
    run_headless({request(1, "uninstall_game", {{"game", "nr1"}})}, folder.env()).ok(1);

    // The next extraction is killed once its extractor has written the whole staged data, before the commit.
    auto build = folder / "build";
    LeftoverKiller killer{build};
    make_script_build(build, "printf '%s' '" + extract_record + "' > \"$5/extract-info.json\"\nexec sleep 60");
    folder.choose_build(build);
    auto record = folder / "games/nr1/data.staging/extract-info.json";
    run_headless_killed_when([&] { return fs::exists(record); }, {extract(folder), finished}, folder.env());

    EXPECT_FALSE(installed(folder));
    EXPECT_FALSE(fs::exists(folder.data_dir() / "from-before.bin"));
}

// A commit killed between its two renames: the old data comes back, whole, at the next start.
TEST(EndedLauncher, ACommitCutBetweenItsRenamesGivesTheOldDataBack)
{
    GameFolder folder;
    folder.install();
    write_text(folder.data_dir() / "from-before.bin", "old");
    auto before = files_under(folder.data_dir());
    auto staging = folder / "games/nr1/data.staging";
    run_headless_traced({"-P", staging.string(), "-e", "trace=rename,renameat,renameat2", "-e",
                         "inject=rename,renameat,renameat2:signal=KILL:when=1"},
                        {extract(folder), finished}, folder.env());
    ASSERT_FALSE(fs::exists(folder.data_dir())) << "the kill did not come between the renames";

    EXPECT_TRUE(installed(folder));
    EXPECT_EQ(files_under(folder.data_dir()), before);
    EXPECT_FALSE(fs::exists(folder / "games/nr1/data.old"));
    folder.install();
    EXPECT_FALSE(fs::exists(folder.data_dir() / "from-before.bin"));
}

// For each thread that renamed the staged data into place, from strace's lines: whether it had flushed a file
// system before.
std::map<std::string, bool> commits_flushed(const std::vector<std::string>& trace, const fs::path& game)
{
    std::map<std::string, bool> commits;
    std::set<std::string> flushed;
    auto swap = "\"" + (game / "data.staging").string() + "\", \"" + (game / "data").string() + "\"";
    for (const auto& line : trace) {
        auto thread = line.substr(0, line.find(' '));
        if (line.find(" syncfs(") != std::string::npos)
            flushed.insert(thread);
        if (line.find(swap) != std::string::npos)
            commits[thread] = flushed.contains(thread);
    }
    return commits;
}

TEST(EndedLauncher, NewDataIsOnDiskBeforeTheOldGoesAndAFirstExtractionDoesNotWait)
{
    for (bool first : {true, false}) {
        SCOPED_TRACE(first ? "a first extraction" : "a re-extraction");
        GameFolder folder;
        if (!first)
            folder.install();
        auto trace = run_headless_traced({"-e", "trace=syncfs,rename,renameat,renameat2"}, {extract(folder), finished},
                                         folder.env());
        auto commits = commits_flushed(trace, folder / "games/nr1");
        ASSERT_EQ(commits.size(), 1u) << "the commit was not traced";
        EXPECT_EQ(commits.begin()->second, !first);
        EXPECT_TRUE(fs::exists(folder.data_dir() / "toc.bin"));
    }
}

} // namespace
} // namespace kestrun::test
