#include "support/headless.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kestrun::test {
namespace {

namespace fs = std::filesystem;

// A data folder in the default place under a home of its own.
struct Home {
    TempDir dir;
    fs::path default_root = dir / "xdg/kestrun";

    std::map<std::string, std::optional<std::string>> env() const
    {
        return {{"XDG_DATA_HOME", (dir / "xdg").string()}, {"HOME", dir.path().string()}};
    }
};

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
    EXPECT_EQ(read_text(home.default_root / "location.json"), "{\n  \"data_root\": \"" + moved.string() + "\"\n}");
    EXPECT_EQ(read_text(home.default_root / "stays.txt"), "not moved");
    for (auto name : {"versions", "games", "logs", "settings"})
        EXPECT_FALSE(fs::exists(home.default_root / name)) << name;

    // The next start finds the data through location.json; picking the default folder brings it home.
    auto back = run_headless(
        {request(1, "get_snapshot"), request(2, "move_data_root", {{"target", home.default_root.string()}})},
        home.env());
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
    EXPECT_EQ(run.err(1), "Choose an absolute folder.");
    EXPECT_EQ(run.err(2), "Choose an absolute folder.");
    EXPECT_EQ(run.err(3), "That is already the data folder.");
    EXPECT_EQ(run.err(4), "The new folder cannot be inside the current data folder.");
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
    struct stat tmp_info {};
    struct stat shm_info {};
    if (::stat("/dev/shm", &shm_info) != 0 || ::stat(fs::temp_directory_path().c_str(), &tmp_info) != 0 ||
        shm_info.st_dev == tmp_info.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    Home home;
    fill_data_folder(home.default_root);
    auto tool = home.default_root / "versions/official/nr1-1.0/bin/kestrun";
    write_text(tool, "#!/bin/sh\n");
    fs::permissions(tool, fs::perms::owner_all | fs::perms::group_read);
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

// A named pipe at location.json must not hold the move once the folders have gone: the record replaces it.
TEST(DataRootMove, RecordsTheNewPlaceOverANamedPipe)
{
    Home home;
    fill_data_folder(home.default_root);
    ASSERT_EQ(::mkfifo((home.default_root / "location.json").c_str(), 0666), 0);
    auto moved = home.dir / "disk/kestrun";
    auto run = run_headless({request(1, "move_data_root", {{"target", moved.string()}}), request(2, "get_snapshot")},
                            home.env(), {}, std::chrono::seconds(20));
    EXPECT_EQ(run.ok(1)["data_root"], moved.string());
    EXPECT_EQ(run.ok(2)["data_root"], moved.string());
    EXPECT_EQ(read_text(home.default_root / "location.json"), "{\n  \"data_root\": \"" + moved.string() + "\"\n}");
}

} // namespace
} // namespace kestrun::test
