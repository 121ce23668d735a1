/*
 * Tests the install_launcher_update command. Its refusals are checked directly on an App, and real
 * installs run through the headless driver against a local UpdatePublisher feed. A successful
 * install replaces the target and asks the host to restart. An install stopped by a file size
 * limit keeps the old program and drops the pending update. An install killed at each rename
 * leaves a whole program, and the next start removes what it left.
 */
#include "commands/dispatcher.hpp"
#include "core/app.hpp"
#include "core/app_state.hpp"
#include "core/running_job.hpp"
#include "support/headless.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"
#include "support/update_publisher.hpp"
#include "updates/launcher_update.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

namespace kestrun::updates {
namespace {

using test::request;
using test::UpdatePublisher;

// Calls the handler with empty JSON arguments and keeps its answer's text; the expectation fails
// when no handler takes the command.
std::string answer_of(App& app, const std::string& command)
{
    std::string text;
    commands::CommandCall call{
        .name = command, .args = "{}", .respond = [&](commands::Answer answer) { text = answer.text; }};
    EXPECT_TRUE(commands::invoke_handler(app, call));
    return text;
}

TEST(InstallLauncherUpdate, RefusesWhileTheGameOrAJobRuns)
{
    test::TempDir dir;
    // Any host call fails the test, so a refusal must answer without reaching the host.
    test::RecordingHost host([](const json::Json& line) { ADD_FAILURE() << "no host call expected: " << line.dump(); });
    App app(host, app::build_static_config());
    app.register_state(std::make_unique<AppState>(dir.path(), dir.path(), Settings{}));
    auto set_running = [&](bool game, bool job) {
        app.state().game_slot()->game = game ? std::optional<std::string>("nr1") : std::nullopt;
        app.state().job_slot()->job =
            job ? std::make_shared<RunningJob>("nr2", JobKind::Verify, 1) : std::shared_ptr<RunningJob>();
    };
    struct Case {
        bool game;
        bool job;
        bool pending;
        std::string answer;
    };
    // The busy checks come first, the game before the job, whether or not an update waits.
    const Case cases[] = {
        {true, false, false, "Close the game first, then restart to update."},
        {true, true, true, "Close the game first, then restart to update."},
        {false, true, false, "Wait for the running job to finish, then restart to update."},
        {false, true, true, "Wait for the running job to finish, then restart to update."},
        {false, false, false, "No launcher update is ready."},
    };
    for (const auto& [game, job, pending, answer] : cases) {
        set_running(game, job);
        if (pending)
            app.launcher_update().pending = PendingUpdate{{}, "0.4.0", std::nullopt, {}};
        EXPECT_EQ(answer_of(app, "install_launcher_update"), answer) << game << job << pending;
        // A refused install keeps the update for later.
        EXPECT_EQ(pending_update_notice(app.launcher_update()).has_value(), pending);
        // Cleared so each case starts without a pending update.
        app.launcher_update().pending.reset();
    }
}

class InstallThroughDriver : public ::testing::Test {
protected:
    test::TempDir dir;
    UpdatePublisher feed{dir / "feed"};
    std::filesystem::path target = dir / "bin" / "kestrun-launcher";
    // The target's bytes before any install, compared after failed installs.
    std::string old_program = test::read_text("/usr/bin/true");

    void SetUp() override
    {
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file("/usr/bin/true", target);
        std::filesystem::permissions(target, std::filesystem::perms(0750));
    }

    test::HeadlessRun run(const std::vector<json::Json>& input)
    {
        return test::run_headless(input, env(), feed.headless_flags(target));
    }
    // Puts the driver's data folder inside the temporary folder, so each run's state stays within
    // the test.
    test::Env env() const { return {{"KESTRUN_DATA_ROOT", (dir / "data").string()}}; }
};

TEST_F(InstallThroughDriver, InstallsTheVerifiedPackageAndRestarts)
{
    auto new_program = test::read_text("/usr/bin/false");
    // nullptr notes are not discarded, so the feed carries "notes": null and the notice shows it.
    feed.publish({.version = "0.4.0", .notes = nullptr, .package = new_program});
    auto result = run({{{"await", "launcher://update-ready"}},
                       request(1, "get_snapshot"),
                       request(2, "install_launcher_update"),
                       request(3, "get_snapshot")});

    json::Json notice = {{"version", "0.4.0"}, {"notes", nullptr}};
    EXPECT_EQ(result.events("launcher://update-ready"), std::vector<json::Json>{notice});
    EXPECT_EQ(result.ok(1)["launcher_update"], notice);
    // A restart instead of an answer: the page's call never settles.
    EXPECT_EQ(result.host_calls("restart"), std::vector<json::Json>{nullptr});
    // No line with id 2 may appear, neither an answer nor an error.
    for (const auto& line : result.lines)
        EXPECT_FALSE(line.contains("id") && line["id"] == 2) << line.dump();
    EXPECT_EQ(result.ok(3)["launcher_update"], nullptr);
    EXPECT_EQ(test::read_text(target), new_program);
    // The installed file keeps the 0750 mode the target had.
    EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0750));
    EXPECT_EQ(result.stderr_text, "");
}

// Files the driver writes may not grow past a size, as on a full disk; the limit passes to the driver.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG ("File too large") instead
        // of killing the process.
        m_saved_handler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit changes, so the destructor can raise it back; resource limits pass
        // on to child processes, which is how the driver gets this one.
        rlimit limit{.rlim_cur = bytes, .rlim_max = m_saved.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_saved_handler);
    }

private:
    rlimit m_saved{};
    void (*m_saved_handler)(int) = nullptr;
};

TEST_F(InstallThroughDriver, AFailedInstallKeepsTheOldProgramAndEmptiesTheSlot)
{
    // A 256 KiB package cannot be written under the 64 KiB limit below; publish writes its own
    // copy before the limit starts.
    feed.publish({.package = std::string(256 * 1024, 'k')});
    test::HeadlessRun result;
    {
        FileSizeLimit limit(64 * 1024);
        // The enclosing block lifts the limit as soon as the driver run ends.
        result = run({{{"await", "launcher://update-ready"}},
                      request(1, "install_launcher_update"),
                      request(2, "install_launcher_update"),
                      request(3, "get_snapshot")});
    }
    auto error = result.err(1);
    EXPECT_TRUE(error.starts_with("Could not install the update: cannot write " + target.parent_path().string() +
                                  "/.kestrun-launcher.update-"))
        << error;
    EXPECT_TRUE(error.ends_with(": File too large")) << error;
    // The failed install emptied the slot, so the second request finds nothing.
    EXPECT_EQ(result.err(2), "No launcher update is ready.");
    EXPECT_EQ(result.ok(3)["launcher_update"], nullptr);
    EXPECT_EQ(result.host_calls("restart"), std::vector<json::Json>());
    EXPECT_EQ(test::read_text(target), old_program);
    // Only the target is left in its folder, so the failed install removed its temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target.parent_path()), {}), 1);
}

// An install killed at each rename of every thread leaves the old program or the new one, whole; the temporary
// file of a kill before the rename is removed at the next start, before its first update check.
TEST_F(InstallThroughDriver, TheNextStartRemovesWhatAKilledInstallLeftBesideTheProgram)
{
    auto new_program = test::read_text("/usr/bin/false");
    feed.publish({.version = "0.4.0", .notes = nullptr, .package = new_program});
    // Counts the entries in the program's folder other than the program itself.
    auto left_beside = [&] { return std::distance(std::filesystem::directory_iterator(target.parent_path()), {}) - 1; };
    bool some_left = false;
    test::run_killed_at_each_call(
        "rename", {{{"await", "launcher://update-ready"}}, request(1, "install_launcher_update")}, env(),
        [&](const test::HeadlessRun&) {
            auto program = test::read_text(target);
            EXPECT_TRUE(program == old_program || program == new_program);
            // Records whether some kill left a temporary file, so the test shows that the cleanup
            // had something to remove.
            some_left = some_left || left_beside() > 0;
            // A fresh start with the same flags; by the time its update-ready event arrives, the
            // leftovers must be gone.
            run({{{"await", "launcher://update-ready"}}});
            EXPECT_EQ(left_beside(), 0);
            // Puts the old program back, so the next kill starts from the same state.
            std::filesystem::copy_file("/usr/bin/true", target, std::filesystem::copy_options::overwrite_existing);
        },
        {.flags = feed.headless_flags(target), .injections = {}});
    EXPECT_TRUE(some_left) << "no kill came before the rename";
}

} // namespace
} // namespace kestrun::updates
