// The lock that every extractor holds for the programs it starts: only the player can hold it, only the player's
// own programs that hold it are ended, and a job goes on where no lock can be had.

#include "core/child_process.hpp"
#include "support/game_folder.hpp"
#include "support/launcher_runs.hpp"
#include "support/mock_build.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

namespace kestrun::test {
namespace {

namespace fs = std::filesystem;

json::Json verify(int id) { return request(id, "start_verify", {{"game", "nr1"}}); }
json::Json extract(int id, const GameFolder& folder)
{
    return request(id, "start_extract", {{"game", "nr1"}, {"iso", folder.iso().string()}});
}
json::Json finished() { return {{"await", "extractor://finished"}}; }

std::vector<std::string> finished_messages(const HeadlessRun& run)
{
    std::vector<std::string> messages;
    for (const auto& payload : run.events("extractor://finished"))
        messages.push_back(payload["message"]);
    return messages;
}

bool held_by_another(const fs::path& file)
{
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    return fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// Another user locks the file that an earlier launcher left readable by all, as launchers once made it: the jobs run,
// and the stranger's program runs on.
TEST(WritersLock, AnotherUsersLockBlocksNoJobAndTheirProgramIsLeftAlone)
{
    GameFolder folder;
    folder.install();
    fs::permissions(folder.root(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    auto lock = folder / "games/.job-writers.lock";
    ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
    ChildSpec stranger;
    stranger.program = "/usr/bin/setpriv";
    stranger.arguments = {
        "--reuid=nobody", "--regid=nogroup", "--clear-groups", "flock", lock.string(), "sleep", "600"};
    auto held = ChildProcess::spawn(stranger);
    ASSERT_TRUE(held.ok()) << held.error();
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !held_by_another(lock) && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(held_by_another(lock)) << "the stranger did not lock the file";

    TempDir exports;
    auto run = run_headless(
        {verify(1), finished(),
         request(2, "start_export", {{"game", "nr1"}, {"to", exports.path().string()}, {"what", {"text"}}}),
         finished()},
        folder.env());
    EXPECT_EQ(finished_messages(run),
              (std::vector<std::string>{"All files match.", "Exported to " + exports.path().string()}));
    EXPECT_FALSE(*held->has_ended()) << "the stranger's program was killed";
    struct stat info {};
    ASSERT_EQ(::lstat(lock.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_uid, ::geteuid());
}

// The lock file that a run as root left, which the player may not open: it is replaced, and the player's extraction
// runs.
TEST(WritersLock, AnotherUsersLockFileThatThePlayerMayNotOpenIsReplaced)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's file takes root";
    GameFolder folder;
    // The player's own copy of the mock build: the checkout may lie where nobody may not go.
    copy_mock_build(folder / "build");
    folder.choose_build(folder / "build");
    fs::create_directories(folder / "games");
    auto env = env_for_nobody(folder);
    auto lock = folder / "games/.job-writers.lock";
    write_text(lock, "");
    ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);

    DriverRunner run_by(as_nobody());
    auto run = run_headless({extract(1, folder), finished()}, env);
    EXPECT_TRUE(run.ok(1).is_number());
    EXPECT_EQ(finished_messages(run), std::vector<std::string>{"Extraction complete."});
    struct stat info {};
    ASSERT_EQ(::lstat(lock.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_uid, 65534u);
}

// A data folder on a disk mounted read-only, with and without the lock file an earlier job left: nothing can write
// into it, so a verify and an export run as they did before there was a lock.
TEST(WritersLock, VerifyAndExportRunOnAReadOnlyDataFolder)
{
    for (bool lock_file_left : {true, false}) {
        SCOPED_TRACE(lock_file_left ? "with the lock file" : "without the lock file");
        GameFolder folder;
        folder.install();
        if (!lock_file_left)
            fs::remove(folder / "games/.job-writers.lock");
        TempDir exports;
        auto run = run_headless_read_only(
            folder.root(),
            {verify(1), finished(),
             request(2, "start_export", {{"game", "nr1"}, {"to", exports.path().string()}, {"what", {"text"}}}),
             finished(), extract(3, folder)},
            folder.env());
        EXPECT_TRUE(run.ok(1).is_number());
        EXPECT_TRUE(run.ok(2).is_number());
        EXPECT_EQ(finished_messages(run),
                  (std::vector<std::string>{"All files match.", "Exported to " + exports.path().string()}));
        EXPECT_FALSE(run.err(3).empty());
    }
}

// A file system without locks (some network ones answer "No locks available"): the job runs, as nothing holds the lock
// that could be known.
TEST(WritersLock, ALockThatCannotBeTakenIsNotReadAsHeld)
{
    GameFolder folder;
    folder.install();
    auto lock = folder / "games/.job-writers.lock";
    auto trace = run_headless_traced({"-P", lock.string(), "-e", "trace=flock", "-e", "inject=flock:error=ENOLCK"},
                                     {verify(1), finished()}, folder.env());
    bool injected = false;
    for (const auto& line : trace)
        injected = injected || line.find("ENOLCK") != std::string::npos;
    ASSERT_TRUE(injected) << "no lock failed";
    std::string log;
    for (const auto& entry : fs::directory_iterator(folder / "logs"))
        if (entry.path().filename().string().starts_with("verify-nr1-"))
            log = read_text(entry.path());
    EXPECT_NE(log.find("--- exit: Some(0) ---"), std::string::npos) << "the verify did not run: " << log;
}

} // namespace
} // namespace kestrun::test
