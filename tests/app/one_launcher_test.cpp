#include "support/game_folder.hpp"
#include "support/headless.hpp"
#include "support/mock_build.hpp"
#include "support/processes.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>

namespace kestrun::test {
namespace {

namespace fs = std::filesystem;

// Every entry under the folders with what a change would alter: a second launcher must leave all of it as it was.
using Tree = std::map<fs::path, std::tuple<unsigned, std::uintmax_t, std::int64_t>>;

Tree tree_of(const std::vector<fs::path>& folders)
{
    Tree tree;
    for (const auto& folder : folders) {
        if (!fs::exists(folder))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            struct stat info {};
            EXPECT_EQ(::lstat(entry.path().c_str(), &info), 0) << entry.path();
            tree[entry.path()] = {info.st_mode, std::uintmax_t(info.st_size),
                                  std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
        }
    }
    return tree;
}

std::string refusal(const fs::path& folder)
{
    return "kestrun-headless: the data folder " + folder.string() + " is in use by another launcher\n";
}

std::string copy_notice(const fs::path& home)
{
    auto share = home / ".local/share";
    return "[kestrun-launcher] Copied the data folder from before the rename, " + (share / "vantrel").string() +
           ", to " + (share / "kestrun").string() + ". The old folder was left as it was.\n";
}

Env home_env(const fs::path& home, Env extra = {})
{
    extra.insert({{"HOME", home.string()}, {"XDG_DATA_HOME", std::nullopt}});
    return extra;
}

// A second driver on folders in use answers nothing and leaves them as they were; once the first has been killed, a
// new one runs there.
TEST(OneLauncher, ASecondDriverOnAFolderInUseRefusesAndAfterAKillOfTheFirstANewOneRuns)
{
    TempDir scratch;
    auto first_home = scratch / "first";
    auto second_home = scratch / "second";
    auto root = scratch / "root";
    auto named_root = Env{{"KESTRUN_DATA_ROOT", root.string()}};
    auto location = R"({"data_root":")" + root.string() + R"("})";
    write_text(second_home / "location/.local/share/kestrun/location.json", location);
    write_text(second_home / "copied/.local/share/vantrel/location.json", location);
    struct Case {
        const char* name;
        Env first;
        Env second;
        fs::path in_use;
        std::string said_before = "";
    };
    const Case cases[] = {
        {"one default folder", home_env(first_home), home_env(first_home), first_home / ".local/share/kestrun"},
        // The first one never makes the default folder: its data is elsewhere.
        {"one default folder not made yet", home_env(first_home, named_root), home_env(first_home),
         first_home / ".local/share/kestrun"},
        {"two default folders named at one data folder", home_env(first_home, named_root),
         home_env(second_home / "named", named_root), root},
        {"a default folder whose location.json names the data folder", home_env(first_home, named_root),
         home_env(second_home / "location"), root},
        // Only the copy shows the data folder: its own default folder is the second one's to copy into.
        {"a copied folder whose location.json names the data folder", home_env(first_home, named_root),
         home_env(second_home / "copied"), root, copy_notice(second_home / "copied")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunningDriver first(c.first);
        ASSERT_TRUE(first.answered());
        auto before = tree_of({first_home, root});

        RunningDriver second(c.second);
        EXPECT_FALSE(second.answered());
        auto refused = second.finish();
        EXPECT_EQ(refused.exit_status, 1);
        EXPECT_TRUE(refused.lines.empty());
        EXPECT_EQ(refused.stderr_text, c.said_before + refusal(c.in_use));
        EXPECT_EQ(tree_of({first_home, root}), before);

        first.kill();
        auto after_kill = run_headless({request(1, "get_snapshot")}, c.second);
        EXPECT_TRUE(after_kill.ok(1).contains("data_root"));
        EXPECT_EQ(after_kill.stderr_text, "");
        fs::remove_all(first_home);
        fs::remove_all(root);
    }
}

TEST(OneLauncher, DriversOnDifferentFoldersRunSideBySide)
{
    TempDir scratch;
    RunningDriver first(home_env(scratch / "first"));
    RunningDriver beside_it(home_env(scratch / "second"));
    RunningDriver on_its_own_data_root(
        home_env(scratch / "third", {{"KESTRUN_DATA_ROOT", (scratch / "root").string()}}));
    for (auto* driver : {&first, &beside_it, &on_its_own_data_root})
        EXPECT_TRUE(driver->answered());
    for (auto* driver : {&first, &beside_it, &on_its_own_data_root}) {
        auto run = driver->finish();
        EXPECT_EQ(run.exit_status, 0) << run.stderr_text;
    }
}

// The default folder does not exist before the first start, and the one-time copy must find it missing: of drivers
// started together there, one copies the old folder and runs, and every other one refuses.
TEST(OneLauncher, OfDriversStartedTogetherOnAFolderNotMadeYetOneCopiesTheOldFolderAndRuns)
{
    TempDir home;
    write_text(home / ".local/share/vantrel/settings/launcher.json", R"({"ntsc_only":true})");
    std::vector<std::unique_ptr<RunningDriver>> drivers;
    for (int i = 0; i < 8; ++i)
        drivers.push_back(std::make_unique<RunningDriver>(home_env(home.path())));
    std::vector<bool> answered;
    for (auto& driver : drivers)
        answered.push_back(driver->answered());
    EXPECT_EQ(std::count(answered.begin(), answered.end(), true), 1);
    for (std::size_t i = 0; i < drivers.size(); ++i) {
        auto run = drivers[i]->finish();
        if (answered[i]) {
            EXPECT_EQ(run.exit_status, 0);
            EXPECT_TRUE(run.ok(1)["settings"]["ntsc_only"].get<bool>());
            EXPECT_EQ(run.stderr_text, copy_notice(home.path()));
        } else {
            EXPECT_EQ(run.exit_status, 1);
            EXPECT_EQ(run.stderr_text, refusal(home / ".local/share/kestrun"));
        }
    }
}

// A game the player started goes on after its launcher; it must not keep the folders held.
TEST(OneLauncher, AGameThatOutlivesItsKilledLauncherHoldsNothingBack)
{
    GameFolder folder;
    TempDir build;
    copy_mock_build(build.path());
    folder.choose_build(build.path());
    folder.install();
    auto env = folder.env({{"MOCK_RUNTIME_PLAY_SECONDS", "60"}});
    RunningDriver launcher(env);
    launcher.send(request(2, "launch_game", {{"game", "nr1"}}));
    ASSERT_TRUE(launcher.answered(2));
    launcher.kill();
    ASSERT_GT(processes_in(build.path()), 0) << "the game did not go on";

    RunningDriver next(env);
    EXPECT_TRUE(next.answered()) << "the game held the data folder";
    kill_processes_in(build.path());
    EXPECT_EQ(next.finish().exit_status, 0);
}

} // namespace
} // namespace kestrun::test
