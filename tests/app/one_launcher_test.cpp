#include "core/child_process.hpp"
#include "support/game_folder.hpp"
#include "support/headless.hpp"
#include "support/mock_build.hpp"
#include "support/processes.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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
        // The first start made the default folder as it ran there: it holds that folder, not only its parent.
        {"a default folder that the first start made, named as the data folder", home_env(first_home),
         home_env(second_home / "named", {{"KESTRUN_DATA_ROOT", (first_home / ".local/share/kestrun").string()}}),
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

// A data folder named outright is the only folder such a driver works in: the default folder of its home is
// another one's to run in, and so is every other named folder.
TEST(OneLauncher, DriversOnDifferentFoldersRunSideBySide)
{
    TempDir scratch;
    auto named = [&](const char* home, const char* root) {
        return home_env(scratch / home, {{"KESTRUN_DATA_ROOT", (scratch / root).string()}});
    };
    std::vector<std::unique_ptr<RunningDriver>> drivers;
    for (const auto& env : {home_env(scratch / "first"), home_env(scratch / "second"), named("third", "root"),
                            named("third", "another root"), home_env(scratch / "third")})
        drivers.push_back(std::make_unique<RunningDriver>(env));
    for (auto& driver : drivers)
        EXPECT_TRUE(driver->answered());
    for (auto& driver : drivers) {
        auto run = driver->finish();
        EXPECT_EQ(run.exit_status, 0) << run.stderr_text;
    }
}

// The first line a child writes, a short word that it is ready: nothing when it ends without one.
std::string first_line(ChildProcess& child)
{
    auto said = child.take_stdout();
    std::string line;
    char next = 0;
    while (line.size() < 8 && !line.ends_with('\n') && ::read(said.get(), &next, 1) == 1)
        line += next;
    return line;
}

// Whatever another user may open: it locks the folders given (opened read-only, as anyone who may read them can)
// for as long as it lives.
class StrangersLocks {
public:
    explicit StrangersLocks(const std::vector<fs::path>& folders)
    {
        std::vector<std::string> arguments = {
            "--reuid=nobody", "--regid=nogroup", "--clear-groups", "/usr/bin/python3", "-c", locker};
        for (const auto& folder : folders)
            arguments.push_back(folder.string());
        ChildSpec spec;
        spec.program = "/usr/bin/setpriv";
        spec.arguments = arguments;
        spec.stdout_to = ChildOutput::pipe();
        auto spawned = ChildProcess::spawn(spec);
        EXPECT_TRUE(spawned.ok());
        m_locker.emplace(std::move(spawned).value());
        EXPECT_EQ(first_line(*m_locker), "held\n") << "the stranger could not lock them";
    }

private:
    static constexpr const char* locker = R"(
import fcntl, os, signal, sys
for folder in sys.argv[1:]:
    fcntl.flock(os.open(folder, os.O_RDONLY), fcntl.LOCK_EX | fcntl.LOCK_NB)
print("held", flush=True)
signal.pause()
)";
    std::optional<ChildProcess> m_locker;
};

// Everything under the scratch folder as another user sees it in a home anyone may read.
void open_to_all(const fs::path& folder)
{
    for (auto part = folder; part != part.parent_path() && part != fs::temp_directory_path(); part = part.parent_path())
        fs::permissions(part,
                        fs::perms::others_read | fs::perms::others_exec | fs::perms::group_read | fs::perms::group_exec,
                        fs::perm_options::add);
}

// Another user locks the folders a driver is to run in, before it starts: the driver runs all the same, and says
// nothing of it.
TEST(OneLauncher, AStrangersLockOnTheFoldersStopsNoDriver)
{
    TempDir scratch;
    struct Case {
        const char* name;
        Env env;
        std::vector<fs::path> locked;
    };
    auto home = scratch / "home";
    auto share = home / ".local/share";
    auto root = scratch / "root";
    const Case cases[] = {
        {"the data folder named", home_env(home, {{"KESTRUN_DATA_ROOT", root.string()}}), {root}},
        {"the default folder", home_env(home), {share / "kestrun"}},
        {"the default folder's parent before a first start", home_env(home), {share}},
        {"the folder a location.json names, and the default folder", home_env(home), {share / "kestrun", root}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home);
        fs::remove_all(root);
        for (const auto& folder : c.locked) {
            fs::create_directories(folder);
            open_to_all(folder);
        }
        if (c.locked.size() == 2)
            write_text(share / "kestrun/location.json", R"({"data_root":")" + root.string() + R"("})");
        StrangersLocks stranger(c.locked);

        auto run = run_headless({request(1, "get_snapshot")}, c.env, {}, std::chrono::seconds(60));
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.stderr_text, "");
        EXPECT_TRUE(run.ok(1).contains("data_root"));
    }
}

// A mount namespace, made by the shell lines given, that every driver started while it lives runs in (nsenter).
class SharedMounts {
public:
    explicit SharedMounts(const std::string& mounts)
    {
        ChildSpec spec;
        spec.program = "/usr/bin/unshare";
        spec.arguments = {
            "--mount", "--propagation", "private", "/bin/sh", "-c", mounts + " && echo ready && exec sleep 600"};
        spec.stdout_to = ChildOutput::pipe();
        auto spawned = ChildProcess::spawn(spec);
        EXPECT_TRUE(spawned.ok());
        m_holder.emplace(std::move(spawned).value());
        EXPECT_EQ(first_line(*m_holder), "ready\n") << "the mounts could not be made";
        m_runner.emplace(
            std::vector<std::string>{"/usr/bin/nsenter", "--target", std::to_string(m_holder->pid()), "--mount", "--"});
    }

private:
    std::optional<ChildProcess> m_holder;
    std::optional<DriverRunner> m_runner;
};

// The locks and the hand-over live in a folder of the player's own that nobody else may enter, and every start of the
// player's finds the same one: with the session's environment or without it (ssh, cron), whatever another user made
// first. Only where no such folder can be had does a driver run without a lock, and it says so once.
TEST(OneLauncher, EveryStartOfThePlayersMeetsInOnePrivateFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounts of our own take root";
    TempDir scratch;
    auto root = scratch / "root";
    auto uid = std::to_string(::geteuid());
    auto in_tmp = "/tmp/kestrun-launcher-" + uid;
    std::string home = ::getpwuid(::geteuid())->pw_dir;
    auto strangers = scratch / "strangers runtime";
    fs::create_directories(strangers);
    ASSERT_EQ(::chown(strangers.c_str(), 65534, 65534), 0);
    fs::permissions(strangers, fs::perms::owner_all);
    // No session's runtime folder unless a case makes one, and the home out of the way of what is made there.
    auto mounts = [&](const std::string& more) {
        return "mount -t tmpfs -o mode=0755 none /run/user && mkdir -p -m 0700 " + in_tmp + " && " + more;
    };
    auto own_home = " && mount -t tmpfs -o mode=0700 none " + home;
    auto squatted = "mount -t tmpfs -o mode=0700,uid=65534,gid=65534 none " + in_tmp;
    struct Case {
        const char* name;
        std::string mounts;
        std::optional<std::string> first_runtime;
        bool second_refused;
        std::string said = "";
    };
    const Case cases[] = {
        {"one start in the session and one without its environment", mounts("mkdir -m 0700 /run/user/" + uid),
         "/run/user/" + uid, true},
        {"one start that names a runtime folder of another user's", mounts("true"), strangers.string(), true},
        {"a folder in /tmp that another user made first", mounts(squatted + own_home), std::nullopt, true},
        {"a folder in /tmp that anyone may enter", mounts("mount -t tmpfs -o mode=1777 none " + in_tmp + own_home),
         std::nullopt, true},
        {"a folder in /tmp that another user made first, and a home that cannot be written",
         mounts(squatted + " && mount -t tmpfs -o ro none " + home), std::nullopt, false,
         "[kestrun-launcher] cannot lock " + root.string() + ": " + in_tmp +
             " is not a folder that only this user may enter; cannot make " + home +
             "/.cache: Read-only file system\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SharedMounts shared(c.mounts);
        Env env = {{"KESTRUN_DATA_ROOT", root.string()}, {"XDG_RUNTIME_DIR", c.first_runtime}};
        RunningDriver first(env);
        ASSERT_TRUE(first.answered());
        env["XDG_RUNTIME_DIR"] = std::nullopt;
        RunningDriver second(env);
        EXPECT_EQ(second.answered(), !c.second_refused);
        auto run = second.finish();
        EXPECT_EQ(run.stderr_text, c.second_refused ? refusal(root) : c.said);
        run = first.finish();
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.stderr_text, c.said);
        EXPECT_TRUE(fs::is_empty(strangers));
    }
}

// A move's new folder is one the run works in from then on, held as the start's folders are.
TEST(OneLauncher, AfterAMoveTheNewFolderIsHeld)
{
    TempDir scratch;
    auto home = scratch / "home";
    auto moved = scratch / "disk/kestrun";
    RunningDriver first(home_env(home));
    ASSERT_TRUE(first.answered());
    first.send(request(2, "move_data_root", {{"target", (scratch / "disk").string()}}));
    ASSERT_TRUE(first.answered(2));

    struct Case {
        const char* name;
        Env env;
        fs::path in_use;
    };
    const Case cases[] = {
        {"the new folder named", home_env(scratch / "other", {{"KESTRUN_DATA_ROOT", moved.string()}}), moved},
        {"the default folder, which names the new one", home_env(home), home / ".local/share/kestrun"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunningDriver second(c.env);
        EXPECT_FALSE(second.answered());
        auto refused = second.finish();
        EXPECT_EQ(refused.exit_status, 1);
        EXPECT_EQ(refused.stderr_text, refusal(c.in_use));
    }

    auto run = first.finish();
    EXPECT_EQ(run.ok(2)["data_root"], moved.string());
}

// A move into a folder that another launcher works in is refused before anything is copied there, however little
// that folder holds; a new folder that a refused move held is let go.
TEST(OneLauncher, AMoveIntoAFolderInUseIsRefusedAndLeavesItAsItWas)
{
    TempDir scratch;
    RunningDriver mover(home_env(scratch / "home"));
    ASSERT_TRUE(mover.answered());
    std::vector<std::pair<int, std::string>> refusals;
    for (bool emptied : {false, true}) {
        SCOPED_TRACE(emptied ? "emptied while in use" : "as its launcher made it");
        auto in_use = scratch / (emptied ? "emptied" : "made") / "kestrun";
        RunningDriver there(home_env(scratch / "other", {{"KESTRUN_DATA_ROOT", in_use.string()}}));
        ASSERT_TRUE(there.answered());
        if (emptied)
            for (const auto& entry : fs::directory_iterator(in_use))
                fs::remove_all(entry.path());
        auto before = tree_of({in_use.parent_path()});
        int id = 2 + int(refusals.size());
        mover.send(request(id, "move_data_root", {{"target", in_use.parent_path().string()}}));
        ASSERT_TRUE(mover.answered(id));
        refusals.push_back(
            {id, "Moving failed: the data folder " + in_use.string() + " is in use by another launcher"});
        EXPECT_EQ(tree_of({in_use.parent_path()}), before);
        EXPECT_EQ(there.finish().exit_status, 0);
    }

    auto taken = scratch / "taken/kestrun";
    fs::create_directories(taken / "versions");
    mover.send(request(4, "move_data_root", {{"target", taken.parent_path().string()}}));
    ASSERT_TRUE(mover.answered(4));
    refusals.push_back(
        {4, "\"" + (taken / "versions").string() + "\" already exists in the chosen folder. Pick an empty folder."});
    auto there_later = run_headless({request(1, "get_snapshot")},
                                    home_env(scratch / "other", {{"KESTRUN_DATA_ROOT", taken.string()}}));
    EXPECT_EQ(there_later.stderr_text, "");
    auto run = mover.finish();
    for (const auto& [id, text] : refusals)
        EXPECT_EQ(run.err(id), text);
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
