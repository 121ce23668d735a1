/*
 * Exercises the headless launcher's move_data_root command from end to end. Each test builds a
 * data folder under a private home, sends the launcher a list of requests, and checks both the
 * replies (ok(n) or err(n) for request n) and the files left on disk. The tests cover a move into
 * a kestrun subfolder and back through location.json, refusals that change nothing, copying across
 * file systems with links and modes kept, rollback when the new place cannot be recorded, and
 * writing the record over whatever already stands at location.json.
 */
#include "support/headless.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

namespace kestrun::test {
namespace {

namespace fs = std::filesystem;

// A data folder in the default place under a home of its own.
struct Home {
    // Declared before default_root so it is constructed first; default_root's initializer reads
    // it.
    TempDir dir;
    // Where the launcher is expected to look by default, given that env() points XDG_DATA_HOME at
    // dir/xdg.
    fs::path default_root = dir / "xdg/kestrun";

    // HOME is also redirected into the temp folder, so no run touches the real home of the user
    // running the tests.
    std::map<std::string, std::optional<std::string>> env() const
    {
        return {{"XDG_DATA_HOME", (dir / "xdg").string()}, {"HOME", dir.path().string()}};
    }
};

// Four folders that a move carries, plus stays.txt, a top-level file the first test expects to
// stay behind; launcher.json sets ntsc_only so a reply can show that settings were read from
// wherever the data now is.
void fill_data_folder(const fs::path& root)
{
    write_text(root / "versions/official/nr1-1.0/kestrun-manifest.json", "{}");
    write_text(root / "games/nr1/data/toc.bin", "toc");
    write_text(root / "logs/extract-nr1-1.log", "log");
    write_text(root / "settings/launcher.json", R"({"ntsc_only":true})");
    write_text(root / "stays.txt", "not moved");
}

TEST(DataRootMove, MovesIntoAKestrunFolderAndBack)
{
    Home home;
    fill_data_folder(home.default_root);
    auto disk = home.dir / "disk";
    // The target ends in a slash and names only the parent: the data is expected in disk/kestrun.
    // Request 2 runs after the move, so its settings write must land in the new folder.
    auto run = run_headless({request(1, "move_data_root", {{"target", disk.string() + "/"}}),
                             request(2, "set_minimize_while_playing", {{"value", true}})},
                            home.env());
    auto moved = disk / "kestrun";
    EXPECT_EQ(run.ok(1)["data_root"], moved.string());
    EXPECT_TRUE(run.ok(1)["settings"]["ntsc_only"].get<bool>());
    EXPECT_EQ(read_text(moved / "games/nr1/data/toc.bin"), "toc");
    EXPECT_EQ(read_text(moved / "logs/extract-nr1-1.log"), "log");
    EXPECT_TRUE(fs::exists(moved / "versions/official/nr1-1.0/kestrun-manifest.json"));
    EXPECT_NE(read_text(moved / "settings/launcher.json").find("\"minimize_while_playing\": true"), std::string::npos);
    // The default folder keeps a location.json pointing at the new place, compared byte for byte,
    // including its two-space indent.
    EXPECT_EQ(read_text(home.default_root / "location.json"), "{\n  \"data_root\": \"" + moved.string() + "\"\n}");
    EXPECT_EQ(read_text(home.default_root / "stays.txt"), "not moved");
    // Only the four known folders leave; the loop names the one that failed.
    for (auto name : {"versions", "games", "logs", "settings"})
        EXPECT_FALSE(fs::exists(home.default_root / name)) << name;

    // The next start finds the data through location.json; picking the default folder brings it home.
    auto back = run_headless(
        {request(1, "get_snapshot"), request(2, "move_data_root", {{"target", home.default_root.string()}})},
        home.env());
    // A fresh start reports the moved root, so location.json is read at startup; moving back to
    // the default removes the record.
    EXPECT_EQ(back.ok(1)["data_root"], moved.string());
    EXPECT_EQ(back.ok(2)["data_root"], home.default_root.string());
    EXPECT_FALSE(fs::exists(home.default_root / "location.json"));
    EXPECT_EQ(read_text(home.default_root / "games/nr1/data/toc.bin"), "toc");
}

TEST(DataRootMove, RefusalsChangeNothing)
{
    Home home;
    auto current = home.dir / "media/kestrun";
    fill_data_folder(current);
    write_text(home.dir / "full/kestrun/logs/old.log", "x");
    auto env = home.env();
    // Makes media/kestrun the current data root instead of the default place.
    env["KESTRUN_DATA_ROOT"] = current.string();
    auto run = run_headless(
        {
            request(1, "move_data_root", {{"target", ""}}),
            request(2, "move_data_root", {{"target", "media/elsewhere"}}),
            request(3, "move_data_root", {{"target", (home.dir / "media").string()}}),
            request(4, "move_data_root", {{"target", current.string() + "/games/x"}}),
            request(5, "move_data_root", {{"target", (home.dir / "full").string()}}),
            request(6, "move_data_root", {{"target", (home.dir / "./media/../media/kestrun").string()}}),
            request(7, "get_snapshot"),
        },
        env);
    // Both the empty target and the relative target get the same refusal.
    EXPECT_EQ(run.err(1), "Choose an absolute folder.");
    EXPECT_EQ(run.err(2), "Choose an absolute folder.");
    // The chosen media folder gains a kestrun suffix, so it names the current root; request 6
    // reaches the same root through "." and "..", which must be normalized first.
    EXPECT_EQ(run.err(3), "That is already the data folder.");
    EXPECT_EQ(run.err(4), "The new folder cannot be inside the current data folder.");
    // An existing logs folder under full/kestrun blocks the move, and the error names that
    // clashing path; the check on versions below shows nothing was copied before the refusal.
    EXPECT_EQ(run.err(5), "\"" + (home.dir / "full/kestrun/logs").string() +
                              "\" already exists in the chosen folder. Pick an empty folder.");
    EXPECT_EQ(run.err(6), "That is already the data folder.");
    EXPECT_EQ(run.ok(7)["data_root"], current.string());
    EXPECT_FALSE(fs::exists(home.dir / "full/kestrun/versions"));
    EXPECT_FALSE(fs::exists(current / "games/x"));
    EXPECT_FALSE(fs::exists(home.default_root / "location.json"));
    EXPECT_EQ(read_text(current / "games/nr1/data/toc.bin"), "toc");
}

TEST(DataRootMove, CopiesAcrossFileSystemsKeepingLinksAndModes)
{
    // A second file system forces a copy instead of a rename; the test is skipped when /dev/shm is
    // absent or shares the home's file system.
    if (!on_another_file_system("/dev/shm"))
        GTEST_SKIP() << "no second file system at /dev/shm";
    Home home;
    fill_data_folder(home.default_root);
    auto tool = home.default_root / "versions/official/nr1-1.0/bin/kestrun";
    write_text(tool, "#!/bin/sh\n");
    // Mode 0740, checked after the copy so that the permission bits are carried over and not
    // reset.
    fs::permissions(tool, fs::perms::owner_all | fs::perms::group_read);
    // One relative link inside the data and one absolute link pointing outside it; both must be
    // recreated as links rather than followed, and removing the old folder must not delete
    // /etc/hostname.
    fs::create_symlink("bin/kestrun", home.default_root / "versions/official/nr1-1.0/runtime");
    fs::create_symlink("/etc/hostname", home.default_root / "games/nr1/data/outside");

    TempDir other(fs::path("/dev/shm"));
    auto target = other / "kestrun";
    auto run = run_headless({request(1, "move_data_root", {{"target", target.string()}})}, home.env());
    EXPECT_EQ(run.ok(1)["data_root"], target.string());
    auto moved_tool = target / "versions/official/nr1-1.0/bin/kestrun";
    EXPECT_EQ(fs::status(moved_tool).permissions(), fs::perms::owner_all | fs::perms::group_read);
    EXPECT_EQ(fs::read_symlink(target / "versions/official/nr1-1.0/runtime"), "bin/kestrun");
    EXPECT_EQ(fs::read_symlink(target / "games/nr1/data/outside"), "/etc/hostname");
    EXPECT_EQ(read_text(target / "settings/launcher.json"), R"({"ntsc_only":true})");
    EXPECT_FALSE(fs::exists(home.default_root / "versions"));
    EXPECT_TRUE(fs::exists("/etc/hostname"));
}

// A move that cannot record the new place puts back what it moved and removes what it copied: the old folder is
// as it was, in use now and at the next start, and nothing of the move is left in the new one.
TEST(DataRootMove, AFailureBeforeTheNewPlaceIsRecordedPutsEverythingBack)
{
    // Runs once under the temp directory and, when /dev/shm is a separate file system, once more
    // there, so both ways of moving get rolled back.
    std::vector<fs::path> others = {fs::temp_directory_path()};
    if (on_another_file_system("/dev/shm"))
        others.push_back("/dev/shm");
    for (const auto& other_parent : others) {
        SCOPED_TRACE(other_parent);
        Home home;
        TempDir other(other_parent);
        fill_data_folder(home.default_root);
        // A directory named location.json makes writing the record fail after the folders have
        // already gone to the target.
        write_text(home.default_root / "location.json/in-the-way.txt", "a folder where the record goes");
        auto target = other / "kestrun";
        auto run = run_headless(
            {request(1, "move_data_root", {{"target", target.string()}}), request(2, "get_snapshot")}, home.env());
        EXPECT_EQ(run.err(1), "Moving failed: Is a directory");
        // The old root must be in use both for the rest of this run and after a fresh start.
        for (const auto& snapshot : {run.ok(2), run_headless({request(1, "get_snapshot")}, home.env()).ok(1)}) {
            EXPECT_EQ(snapshot["data_root"], home.default_root.string());
            EXPECT_TRUE(snapshot["settings"]["ntsc_only"].get<bool>());
        }
        EXPECT_EQ(read_text(home.default_root / "versions/official/nr1-1.0/kestrun-manifest.json"), "{}");
        EXPECT_EQ(read_text(home.default_root / "games/nr1/data/toc.bin"), "toc");
        EXPECT_EQ(read_text(home.default_root / "logs/extract-nr1-1.log"), "log");
        EXPECT_EQ(read_text(home.default_root / "location.json/in-the-way.txt"), "a folder where the record goes");
        std::vector<fs::path> left;
        // The target folder still exists but must be empty.
        for (const auto& entry : fs::directory_iterator(target))
            left.push_back(entry.path());
        EXPECT_EQ(left, std::vector<fs::path>{});
        // No hidden leftovers may remain in the old root.
        EXPECT_EQ(test::hidden_entries(home.default_root), std::set<std::string>{});
    }
}

// What stands at location.json is replaced by the record, never opened or written through: a named pipe must not
// hold the move once the folders have gone, and a link planted there must not carry the record elsewhere.
TEST(DataRootMove, RecordsTheNewPlaceOverWhateverStandsAtLocationJson)
{
    Home home;
    auto location = home.default_root / "location.json";
    auto elsewhere = home.dir / "elsewhere.txt";
    auto nowhere = home.dir / "nowhere.txt";
    // Each lambda plants one obstacle at location.json after the folder has been refilled.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(location.c_str(), 0666), 0); }},
        {"a link to a file elsewhere", [&] { fs::create_symlink(elsewhere, location); }},
        {"a link to nothing yet", [&] { fs::create_symlink(nowhere, location); }},
    };
    for (const auto& [name, plant] : cases) {
        SCOPED_TRACE(name);
        // Clears the previous case's data and moved folder so that each case starts from scratch.
        fs::remove_all(home.dir.path() / "xdg");
        fs::remove_all(home.dir.path() / "disk");
        fill_data_folder(home.default_root);
        write_text(elsewhere, "not the launcher's");
        plant();
        auto moved = home.dir / "disk/kestrun";
        auto run =
            run_headless({request(1, "move_data_root", {{"target", moved.string()}}), request(2, "get_snapshot")},
                         home.env(), {}, std::chrono::seconds(20));
        EXPECT_EQ(run.ok(1)["data_root"], moved.string());
        EXPECT_EQ(run.ok(2)["data_root"], moved.string());
        // symlink_status inspects location.json itself, so a link left in place would fail even
        // when it points at a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(location)));
        EXPECT_EQ(read_text(location), "{\n  \"data_root\": \"" + moved.string() + "\"\n}");
        // The link targets are untouched: elsewhere keeps its text and nowhere is never created.
        EXPECT_EQ(read_text(elsewhere), "not the launcher's");
        EXPECT_FALSE(fs::exists(nowhere));
    }
}

} // namespace
} // namespace kestrun::test
