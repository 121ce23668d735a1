// The data folder goes away while the launcher runs, as a USB disk that is unplugged leaves its mount point empty
// (or gone). What the player does meanwhile must not make the folder anew there, where it would hide the disk's
// data once the disk is back: each command that writes into it is refused with the system's reason.

#include "support/headless.hpp"
#include "support/mock_build.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace kestrun::test {
namespace {

namespace fs = std::filesystem;

enum class Away { FolderRemoved, MountPointRemoved };

class DataRootAway : public testing::TestWithParam<Away> {};

TEST_P(DataRootAway, CommandsThatWriteThereAreRefusedAndMakeNothingInItsPlace)
{
    TempDir home;
    auto disk = home / "disk";
    auto data_root = disk / "kestrun";
    // A build and files of the player's outside the data folder, so that the commands get as far as writing.
    auto build = home / "dev-build";
    copy_mock_build(build);
    zip_mock_build(home / "build.zip");
    write_text(home / "disc.iso", "disc");
    write_text(data_root / "settings/launcher.json",
               json::Json{{"active_versions", {{"nr1", {{"source", "development"}, {"id", build.string()}}}}},
                          {"dev_versions", json::Json::array({{{"path", build.string()}}})}}
                   .dump());
    const std::string missing = "No such file or directory";
    const struct {
        json::Json request;
        std::string error;
    } commands[] = {
        {request(2, "set_ntsc_only", {{"value", true}}), "Could not save settings: " + missing},
        {request(3, "install_version_zip", {{"path", (home / "build.zip").string()}}),
         "Could not create " + (data_root / "versions/development").string() + ": " + missing},
        {request(4, "start_extract", {{"game", "nr1"}, {"iso", (home / "disc.iso").string()}}),
         "Could not open " + (data_root / "games/.job-writers.lock").string() + ": " + missing},
        {request(5, "open_folder", {{"which", "logs"}}), missing},
    };

    RunningDriver driver({{"KESTRUN_DATA_ROOT", data_root.string()}});
    ASSERT_TRUE(driver.answered(1));
    fs::remove_all(GetParam() == Away::FolderRemoved ? data_root : disk);
    // One at a time: an install under way would keep the others from starting.
    for (const auto& command : commands) {
        driver.send(command.request);
        EXPECT_TRUE(driver.answered(command.request["id"].get<int>())) << command.request.dump();
    }
    auto run = driver.finish();
    for (const auto& command : commands)
        EXPECT_EQ(run.err(command.request["id"].get<int>()), command.error) << command.request.dump();
    if (GetParam() == Away::FolderRemoved)
        EXPECT_TRUE(fs::is_empty(disk)) << "made under the disk's mount point";
    else
        EXPECT_FALSE(fs::exists(disk)) << "made the disk's mount point";
}

INSTANTIATE_TEST_SUITE_P(, DataRootAway, testing::Values(Away::FolderRemoved, Away::MountPointRemoved),
                         [](const auto& info) {
                             return info.param == Away::FolderRemoved ? "FolderRemoved" : "MountPointRemoved";
                         });

} // namespace
} // namespace kestrun::test
