/*
 * Checks how a start picks its data folder from HOME, XDG_DATA_HOME, KESTRUN_DATA_ROOT and
 * location.json, copies the folder from before the rename, and reports a folder it cannot create.
 * Each test starts the headless driver with a get_snapshot request and compares the reported
 * roots, the files left behind and standard error.
 */
#include "support/headless.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrun::test {
namespace {

namespace fs = std::filesystem;

// One environment and the two roots a snapshot must report for it; a variable mapped to nullopt is
// unset for the run.
struct RootCase {
    std::map<std::string, std::optional<std::string>> env;
    std::string default_root;
    std::string data_root;
};

TEST(Setup, ChoosesTheDataFolderFromTheEnvironment)
{
    TempDir home;
    auto h = home.path().string();
    // location.json in the default folder names h/moved, so every case whose default folder is
    // ~/.local/share/kestrun and has no named root reports h/moved.
    write_text(home / ".local/share/kestrun/location.json", R"({"data_root":")" + h + R"(/moved"})");
    // A location.json naming a relative path is passed over without a word: the third case expects
    // h/xdg/kestrun itself and empty standard error.
    write_text(home / "xdg/kestrun/location.json", R"({"data_root":"relative/path"})");
    // XDG_DATA_HOME that is unset or empty falls back to HOME, and KESTRUN_DATA_ROOT that is empty
    // counts as unset. A non-empty one wins over location.json but leaves default_data_root as it
    // was.
    const RootCase cases[] = {
        {{{"HOME", h}, {"XDG_DATA_HOME", std::nullopt}}, h + "/.local/share/kestrun", h + "/moved"},
        {{{"HOME", h}, {"XDG_DATA_HOME", ""}}, h + "/.local/share/kestrun", h + "/moved"},
        {{{"HOME", h}, {"XDG_DATA_HOME", h + "/xdg"}}, h + "/xdg/kestrun", h + "/xdg/kestrun"},
        {{{"HOME", h}, {"XDG_DATA_HOME", std::nullopt}, {"KESTRUN_DATA_ROOT", ""}},
         h + "/.local/share/kestrun",
         h + "/moved"},
        {{{"HOME", h}, {"XDG_DATA_HOME", std::nullopt}, {"KESTRUN_DATA_ROOT", h + "/named"}},
         h + "/.local/share/kestrun",
         h + "/named"},
    };
    for (const auto& c : cases) {
        auto run = run_headless({request(1, "get_snapshot")}, c.env);
        EXPECT_EQ(run.ok(1)["default_data_root"], c.default_root);
        EXPECT_EQ(run.ok(1)["data_root"], c.data_root);
        EXPECT_EQ(run.stderr_text, "");
    }
}

TEST(Setup, RelativeFoldersStayRelative)
{
    TempDir work;
    // Relative variables resolve against the working folder, so the test moves into a temporary
    // one.
    ASSERT_EQ(::chdir(work.path().c_str()), 0);
    auto run =
        run_headless({request(1, "get_snapshot")}, {{"XDG_DATA_HOME", "rel"}, {"KESTRUN_DATA_ROOT", "here/data"}});
    EXPECT_EQ(run.ok(1)["default_data_root"], "rel/kestrun");
    EXPECT_EQ(run.ok(1)["data_root"], "here/data");
    // The snapshot keeps "here/data" as given, yet its layout is made under the working folder.
    EXPECT_TRUE(fs::is_directory(work / "here/data/versions"));
    // Leaves the temporary folder before TempDir removes it.
    ASSERT_EQ(::chdir("/"), 0);
}

TEST(Setup, CopiesTheFolderFromBeforeTheRenameOnce)
{
    TempDir home;
    auto share = home.path() / ".local/share";
    write_text(share / "vantrel/settings/launcher.json", R"({"ntsc_only":true})");
    fs::create_symlink("/etc/hostname", share / "vantrel/outside-link");
    fs::create_directories(share / "kestrun.migrating/leftover");

    auto run = run_headless({request(1, "get_snapshot")}, {{"HOME", home.path()}, {"XDG_DATA_HOME", std::nullopt}});
    auto notice = "Copied the data folder from before the rename, " + (share / "vantrel").string() + ", to " +
                  (share / "kestrun").string() + ". The old folder was left as it was.";
    EXPECT_EQ(run.stderr_text, "[kestrun-launcher] " + notice + "\n");
    EXPECT_TRUE(run.ok(1)["settings"]["ntsc_only"].get<bool>());
    EXPECT_EQ(fs::read_symlink(share / "kestrun/outside-link"), "/etc/hostname");
    EXPECT_FALSE(fs::exists(share / "kestrun/leftover"));
    EXPECT_TRUE(fs::exists(share / "vantrel/settings/launcher.json"));
    auto log = read_text(share / "kestrun/logs/launcher.log");
    // The log line carries a bracketed prefix before the notice, unlike the standard error line.
    EXPECT_TRUE(log.starts_with("[")) << log;
    EXPECT_TRUE(log.ends_with("] " + notice + "\n")) << log;

    // A second start finds kestrun already there and copies nothing, so it prints nothing.
    auto again = run_headless({request(1, "get_snapshot")}, {{"HOME", home.path()}, {"XDG_DATA_HOME", std::nullopt}});
    EXPECT_EQ(again.stderr_text, "");
}

// The notice goes into launcher.log of the data folder in use, here the one the copied location.json names: a
// named pipe standing there must not hold the start.
TEST(Setup, TheMigrationNoticeReplacesANamedPipeAtTheLauncherLog)
{
    TempDir home;
    auto moved = home / "moved";
    write_text(home / ".local/share/vantrel/location.json", R"({"data_root":")" + moved.string() + R"("})");
    fs::create_directories(moved / "logs");
    ASSERT_EQ(::mkfifo((moved / "logs/launcher.log").c_str(), 0666), 0);
    // A 20-second limit makes a start held by opening the pipe fail rather than hang.
    auto run = run_headless({request(1, "get_snapshot")}, {{"HOME", home.path()}, {"XDG_DATA_HOME", std::nullopt}}, {},
                            std::chrono::seconds(20));
    EXPECT_EQ(run.ok(1)["data_root"], moved.string());
    auto log = read_text(moved / "logs/launcher.log");
    EXPECT_TRUE(log.ends_with(" The old folder was left as it was.\n")) << log;
}

TEST(Setup, NamingTheDataFolderSkipsTheMigration)
{
    TempDir home;
    fs::create_directories(home / ".local/share/vantrel");
    // Even an empty KESTRUN_DATA_ROOT skips the copy, although it still leads to the default
    // folder.
    auto run = run_headless({request(1, "get_snapshot")},
                            {{"HOME", home.path()}, {"XDG_DATA_HOME", std::nullopt}, {"KESTRUN_DATA_ROOT", ""}});
    EXPECT_EQ(run.stderr_text, "");
    EXPECT_TRUE(fs::is_directory(home / ".local/share/kestrun/versions"));
}

TEST(Setup, AFolderThatCannotBeCreatedIsReportedAndTheStartGoesOn)
{
    TempDir parent;
    write_text(parent / "blocked", "a file where the data folder should be");
    auto run = run_headless({request(1, "get_snapshot")}, {{"KESTRUN_DATA_ROOT", (parent / "blocked").string()}});
    EXPECT_EQ(run.stderr_text,
              "[kestrun-launcher] cannot create " + (parent / "blocked").string() + ": Not a directory\n");
    // The start goes on with default settings, whose schema is 2.
    EXPECT_EQ(run.ok(1)["settings"]["schema"], 2);
}

} // namespace
} // namespace kestrun::test
