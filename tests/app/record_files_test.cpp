#include "support/headless.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace kestrun::test {
namespace {

namespace fs = std::filesystem;

class RecordFiles : public ::testing::Test {
protected:
    TempDir home;
    fs::path data = home / ".local/share/kestrun";
    std::map<std::string, std::optional<std::string>> env{{"HOME", home.path().string()},
                                                          {"XDG_DATA_HOME", std::nullopt}};
};

// A folder standing where a record file should be is a file that cannot be read, never empty text;
// so is a named pipe, which must not hold the launcher until somebody writes into it.
TEST_F(RecordFiles, AFolderOrAPipeInPlaceOfTheFileIsAFileThatCannotBeRead)
{
    struct Case {
        fs::path folder;
        json::Json request;
        std::function<void(const json::Json& answer)> check;
        std::string settings = ""; // the settings file, when the case needs one
    };
    const Case cases[] = {
        {data / "settings/launcher.json", request(1, "get_snapshot"),
         [](const json::Json& snapshot) { EXPECT_EQ(snapshot["settings"]["schema"], 2); }},
        {data / "location.json", request(1, "get_snapshot"),
         [&](const json::Json& snapshot) { EXPECT_EQ(snapshot["data_root"], data.string()); }},
        {data / "versions/official/nr1-1.0/kestrun-manifest.json", request(1, "get_snapshot"),
         [&](const json::Json& snapshot) {
             EXPECT_EQ(snapshot["actives"]["nr1"]["problem"],
                       "No kestrun-manifest.json in " + (data / "versions/official/nr1-1.0").string());
         },
         R"({"active_versions":{"nr1":{"source":"official","id":"nr1-1.0"}}})"},
        {data / "games/nr1/data/extract-info.json", request(1, "game_status", {{"game", "nr1"}}),
         [](const json::Json& status) {
             EXPECT_EQ(status["installed"], false);
             EXPECT_EQ(status["info"], nullptr);
         }},
    };
    for (bool pipe : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.folder.filename().string() + (pipe ? " as a pipe" : " as a folder"));
            fs::remove_all(home.path());
            fs::create_directories(pipe ? c.folder.parent_path() : c.folder);
            if (pipe) {
                ASSERT_EQ(::mkfifo(c.folder.c_str(), 0666), 0) << std::strerror(errno);
            }
            if (!c.settings.empty())
                write_text(data / "settings/launcher.json", c.settings);
            auto run = run_headless({c.request}, env);
            c.check(run.ok(1));
            // A pipe is a file that cannot be read, and some files say so; a folder is passed over silently.
            if (!pipe) {
                EXPECT_EQ(run.stderr_text, "");
            }
        }
    }
}

// Stands for a settings file the player cannot read: these tests may run as root, who reads any
// file, but nobody can open a socket as a file.
void make_socket(const fs::path& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.native().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ::close(fd);
}

// The first save after a start that could not read the settings keeps the old file beside the new
// one, so the builds and feeds in it are not lost; files that read, or are not there, are not kept.
TEST_F(RecordFiles, TheFirstSaveKeepsASettingsFileThatCouldNotBeRead)
{
    const std::string older_copy = "an older copy";
    const std::string broken = R"({"dev_versions":[{"path":"/home/player/build"}], "ntsc_only": tru)";
    struct Case {
        std::string name;
        std::function<void(const fs::path& file)> arrange;
        std::function<void(const fs::path& backup)> check;
    };
    const Case cases[] = {
        {"not a record", [&](const fs::path& file) { write_text(file, broken); },
         [&](const fs::path& backup) { EXPECT_EQ(read_text(backup), broken); }},
        {"cannot be read", make_socket, [](const fs::path& backup) { EXPECT_TRUE(fs::is_socket(backup)); }},
        {"missing", [](const fs::path&) {}, [&](const fs::path& backup) { EXPECT_EQ(read_text(backup), older_copy); }},
        {"a record", [](const fs::path& file) { write_text(file, R"({"ntsc_only":false})"); },
         [&](const fs::path& backup) { EXPECT_EQ(read_text(backup), older_copy); }},
    };
    auto file = data / "settings/launcher.json";
    auto backup = data / "settings/launcher.json.bak";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home.path());
        write_text(backup, older_copy);
        c.arrange(file);
        auto run = run_headless({request(1, "set_ntsc_only", {{"value", true}}),
                                 request(2, "set_minimize_while_playing", {{"value", true}})},
                                env);
        run.ok(2);
        c.check(backup);
        auto saved = read_text(file);
        EXPECT_NE(saved.find("\"ntsc_only\": true"), std::string::npos) << saved;
        EXPECT_NE(saved.find("\"minimize_while_playing\": true"), std::string::npos) << saved;
    }
}

// A save is never held by a named pipe standing at the temporary file, nor writes into a device or through a link
// planted there: what stands there goes, and the save writes a file of its own.
TEST_F(RecordFiles, ASaveReplacesWhateverStandsAtItsTemporaryFile)
{
    auto temporary = data / "settings/launcher.json.tmp";
    auto elsewhere = home / "elsewhere.txt";
    auto nowhere = home / "nowhere.txt";
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(temporary.c_str(), 0666), 0) << std::strerror(errno); }},
        {"a link to the null device", [&] { fs::create_symlink("/dev/null", temporary); }},
        {"a link to a file elsewhere", [&] { fs::create_symlink(elsewhere, temporary); }},
        {"a link to nothing yet", [&] { fs::create_symlink(nowhere, temporary); }},
    };
    for (const auto& [name, plant] : cases) {
        SCOPED_TRACE(name);
        fs::remove_all(home.path());
        fs::create_directories(temporary.parent_path());
        write_text(elsewhere, "not the launcher's");
        plant();
        auto run = run_headless({request(1, "set_ntsc_only", {{"value", true}})}, env, {}, std::chrono::seconds(20));
        run.ok(1);
        auto saved = read_text(data / "settings/launcher.json");
        EXPECT_NE(saved.find("\"ntsc_only\": true"), std::string::npos) << saved;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data / "settings/launcher.json")));
        EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
        EXPECT_EQ(read_text(elsewhere), "not the launcher's");
        EXPECT_FALSE(fs::exists(nowhere));
    }
}

// The first save after a start that could not read the settings, ended at each of its steps in turn: the next
// start always finds launcher.json, with the old bytes or the new settings, and the old bytes are kept once the new
// settings are in.
TEST_F(RecordFiles, TheSettingsFileIsThereAtEveryStepOfTheFirstSave)
{
    const std::string broken = R"({"dev_versions":[{"path":"/home/player/build"}], "ntsc_only": tru)";
    auto file = data / "settings/launcher.json";
    auto backup = data / "settings/launcher.json.bak";
    auto start_over = [&] {
        fs::remove_all(home.path());
        write_text(file, broken);
    };
    for (const auto& call : file_changing_calls()) {
        start_over();
        run_killed_at_each_call(call, {request(1, "set_ntsc_only", {{"value", true}})}, env, [&](const HeadlessRun&) {
            EXPECT_TRUE(fs::is_regular_file(file));
            auto found = read_text(file);
            if (found != broken) {
                EXPECT_NE(found.find("\"ntsc_only\": true"), std::string::npos) << found;
                EXPECT_EQ(read_text(backup), broken);
            }
            start_over();
        });
    }
}

// The copy of a settings file that could not be read is a courtesy: when it cannot be made, the save goes
// on without it and says so in one line.
TEST_F(RecordFiles, ASaveGoesOnWhenTheCopyOfAnUnreadableFileCannotBeMade)
{
    auto file = data / "settings/launcher.json";
    auto backup = data / "settings/launcher.json.bak";
    write_text(file, "not a record");
    write_text(backup / "in-the-way.txt", "a folder at the copy's name");
    auto run = run_headless(
        {request(1, "set_ntsc_only", {{"value", true}}), request(2, "set_minimize_while_playing", {{"value", true}})},
        env);
    run.ok(1);
    run.ok(2);
    auto saved = read_text(file);
    EXPECT_NE(saved.find("\"ntsc_only\": true"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"minimize_while_playing\": true"), std::string::npos) << saved;
    EXPECT_EQ(read_text(backup / "in-the-way.txt"), "a folder at the copy's name");
    // One line that the file is unreadable, one that it could not be kept; the second save has nothing to keep.
    auto kept_line = "[kestrun-launcher] cannot keep " + file.string() + " as " + backup.string() +
                     ": Is a directory; saving the settings without that copy\n";
    EXPECT_TRUE(run.stderr_text.ends_with("); using defaults\n" + kept_line)) << run.stderr_text;
    EXPECT_EQ(std::count(run.stderr_text.begin(), run.stderr_text.end(), '\n'), 2) << run.stderr_text;
}

} // namespace
} // namespace kestrun::test
