/*
 * Checks the launcher's folder and link commands through run_headless, reading answers by id and
 * the paths handed to the host through host_calls. open_folder maps a fixed set of names and
 * prefixed forms onto folders, creates them, then asks the host to open them. open_url and
 * open_log filter what they pass on, and pick_folder relays the dialog result queued in the input.
 * uninstall_game removes a game's data and staging folders, including when a file cannot be
 * deleted and when an export folder is named like a leftover.
 */
#include "support/file_modes.hpp"
#include "support/game_folder.hpp"
#include "support/headless.hpp"
#include "support/processes.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace kestrun::test {
namespace {

namespace fs = std::filesystem;

// Six forms are accepted: root, logs, game:, export:, source: and path: naming a listed dev
// version. Names are matched exactly, with no trimming, case folding or trailing separator.
TEST(Folders, OpenFolderResolvesEveryFormAndCreatesTheFolder)
{
    TempDir root;
    TempDir builds;
    auto r = root.path().string();
    auto gone = (builds / "gone").string();
    fs::create_directories(builds / "unlisted");
    // The settings list gone as a dev version without creating it. path: with a trailing slash
    // still matches that entry.
    write_text(root / "settings/launcher.json", R"({"dev_versions":[{"path":")" + gone + R"("}]})");
    auto run = run_headless(
        {
            request(1, "open_folder", {{"which", "root"}}),
            request(2, "open_folder", {{"which", "logs"}}),
            request(3, "open_folder", {{"which", "game:nr3"}}),
            request(4, "open_folder", {{"which", "export:nr2"}}),
            request(5, "open_folder", {{"which", "source:official"}}),
            request(6, "open_folder", {{"which", "path:" + gone + "/"}}),
            request(7, "open_folder", {{"which", "game:nr7"}}),
            request(8, "open_folder", {{"which", "Root"}}),
            request(9, "open_folder", {{"which", "logs:"}}),
            request(10, "open_folder", {{"which", "versions/"}}),
            request(11, "open_folder", {{"which", "source:Official"}}),
            request(12, "open_folder", {{"which", "path:" + (builds / "unlisted").string()}}),
            request(13, "open_folder", {{"which", " game:nr1"}}),
        },
        {{"KESTRUN_DATA_ROOT", r}});
    for (int id = 1; id <= 6; ++id)
        EXPECT_TRUE(run.ok(id).is_null()) << id;
    EXPECT_EQ(run.err(7), "Unknown game \"nr7\"");
    EXPECT_EQ(run.err(8), "Unknown folder \"Root\"");
    EXPECT_EQ(run.err(9), "Unknown folder \"logs:\"");
    EXPECT_EQ(run.err(10), "Unknown folder \"versions/\"");
    EXPECT_EQ(run.err(11), "unknown variant `Official`, expected `official` or `development`");
    // An existing folder that is not a listed dev version is refused.
    EXPECT_EQ(run.err(12), "Unknown folder.");
    EXPECT_EQ(run.err(13), "Unknown folder \" game:nr1\"");

    // Only the six accepted calls reach the host, in order. game:nr3 resolves to its data folder
    // and export:nr2 to data/exports, and the path: form is passed on as written, slash included.
    const std::vector<std::string> opened = {
        r, r + "/logs", r + "/games/nr3/data", r + "/games/nr2/data/exports", r + "/versions/official", gone + "/"};
    EXPECT_EQ(json::Json(run.host_calls("open_path")), json::Json(opened));
    // Opening creates missing folders, including the listed dev version that was gone.
    EXPECT_TRUE(fs::is_directory(root / "games/nr3/data"));
    EXPECT_TRUE(fs::is_directory(gone));
}

TEST(Folders, OpenUrlTakesOnlyHttpsLinks)
{
    TempDir root;
    auto run = run_headless(
        {
            request(1, "open_url", {{"url", "http://example.com"}}),
            request(2, "open_url", {{"url", "HTTPS://example.com"}}),
            request(3, "open_url", {{"url", "https:/"}}),
            request(4, "open_url", {{"url", "https://"}}),
            request(5, "open_url", {{"url", "https://example.com/a b"}}),
        },
        {{"KESTRUN_DATA_ROOT", root.path()}});
    for (int id = 1; id <= 3; ++id)
        EXPECT_EQ(run.err(id), "Only https links can be opened.") << id;
    EXPECT_TRUE(run.ok(4).is_null());
    EXPECT_EQ(json::Json(run.host_calls("open_url")), json::Json({"https://", "https://example.com/a b"}));
}

TEST(Folders, OpenLogShowsOnlyFilesInsideTheLogsFolder)
{
    TempDir root;
    auto logs = root.path() / "logs";
    write_text(logs / "extract-nr1-1.log", "log");
    write_text(root / "logs2/other.log", "log");
    write_text(root / "outside.log", "log");
    fs::create_directories(logs);
    // link-in lies outside logs but points into it; link-out lies inside logs but points out.
    fs::create_symlink(logs / "extract-nr1-1.log", root / "link-in.log");
    fs::create_symlink(root / "outside.log", logs / "link-out.log");
    auto run = run_headless(
        {
            request(1, "open_log", {{"path", logs.string()}}),
            request(2, "open_log", {{"path", (root / "link-in.log").string()}}),
            request(3, "open_log", {{"path", (logs / "link-out.log").string()}}),
            request(4, "open_log", {{"path", (root / "logs2/other.log").string()}}),
            request(5, "open_log", {{"path", (logs / "deleted.log").string()}}),
            request(6, "open_log", {{"path", (logs / "../logs/./extract-nr1-1.log").string()}}),
        },
        {{"KESTRUN_DATA_ROOT", root.path()}});
    // Links are followed and dot segments resolved before the check. The logs folder itself counts
    // as inside, and logs2 is not taken for logs by a string prefix.
    EXPECT_TRUE(run.ok(1).is_null());
    EXPECT_TRUE(run.ok(2).is_null());
    EXPECT_EQ(run.err(3), "Only files in the logs folder can be opened.");
    EXPECT_EQ(run.err(4), "Only files in the logs folder can be opened.");
    EXPECT_EQ(run.err(5), "That log file no longer exists.");
    EXPECT_TRUE(run.ok(6).is_null());
    auto file = (logs / "extract-nr1-1.log").string();
    // The host receives the resolved targets: both the link and the dotted path reveal the real
    // log file.
    EXPECT_EQ(json::Json(run.host_calls("reveal_path")), json::Json({logs.string(), file, file}));
}

TEST(Folders, OpenLogWithoutALogsFolderAnswersTheSystemError)
{
    TempDir root;
    // A dangling link survives the set-up step, which cannot create the folder in its place.
    fs::create_symlink(root / "nowhere", root / "logs");
    auto run =
        run_headless({request(1, "open_log", {{"path", "/etc/hostname"}})}, {{"KESTRUN_DATA_ROOT", root.path()}});
    // The answer is the system's error text, not the outside-logs refusal.
    EXPECT_EQ(run.err(1), "No such file or directory");
}

TEST(Folders, PickFolderAnswersTheChoiceOrNull)
{
    TempDir root;
    auto run = run_headless(
        {
            json::Json{{"dialog", "/home/u/Games"}},
            request(1, "pick_folder", {{"title", "Choose a folder"}}),
        },
        {{"KESTRUN_DATA_ROOT", root.path()}});
    auto cancelled = run_headless({json::Json{{"dialog", nullptr}}, request(1, "pick_folder", {{"title", "T"}})},
                                  {{"KESTRUN_DATA_ROOT", root.path()}});
    // A chosen path comes back as it is, a cancelled dialog as null, and the title reaches the
    // host unchanged.
    EXPECT_EQ(run.ok(1), "/home/u/Games");
    EXPECT_EQ(run.host_calls("pick_folder").at(0).dump(), R"({"title":"Choose a folder"})");
    EXPECT_TRUE(cancelled.ok(1).is_null());
}

TEST(Folders, UninstallGameRemovesDataAndStagingOnly)
{
    TempDir root;
    write_text(root / "games/nr1/data/extract-info.json", "{}");
    write_text(root / "games/nr1/data/exports/text/README.txt", "x");
    write_text(root / "games/nr1/data.staging/part.bin", "x");
    write_text(root / "games/nr1/data.old/old.bin", "x");
    write_text(root / "logs/extract-nr1-1.log", "x");
    // Uninstalling twice succeeds both times. nr3 is a known game refused as unsupported, while
    // NR1 is not a known name at all.
    auto run = run_headless(
        {
            request(1, "uninstall_game", {{"game", "nr1"}}),
            request(2, "uninstall_game", {{"game", "nr1"}}),
            request(3, "uninstall_game", {{"game", "nr3"}}),
            request(4, "uninstall_game", {{"game", "NR1"}}),
        },
        {{"KESTRUN_DATA_ROOT", root.path()}});
    EXPECT_TRUE(run.ok(1).is_null());
    EXPECT_TRUE(run.ok(2).is_null());
    EXPECT_EQ(run.err(3), "This game is not supported yet.");
    EXPECT_EQ(run.err(4), "Unknown game \"NR1\"");
    // Only data and data.staging are removed; data.old and the logs stay.
    EXPECT_FALSE(fs::exists(root / "games/nr1/data"));
    EXPECT_FALSE(fs::exists(root / "games/nr1/data.staging"));
    EXPECT_TRUE(fs::exists(root / "games/nr1/data.old/old.bin"));
    EXPECT_TRUE(fs::exists(root / "logs/extract-nr1-1.log"));
}

// An immutable file in the data: the game is no longer installed, the player is told that its files still take
// their space, and the next uninstall deletes them from where they wait out of view.
TEST(Folders, UninstallGameThatCannotDeleteAFileSaysSoAndTriesAgainLater)
{
    TempDir root;
    write_text(root / "games/nr1/data/extract-info.json", "{}");
    write_text(root / "games/nr1/data/more/locked.bin", "x");
    Env env{{"KESTRUN_DATA_ROOT", root.path()}};
    json::Json uninstall = request(1, "uninstall_game", {{"game", "nr1"}});
    {
        // The file stays immutable only for this scope. The test is skipped where the file system
        // cannot set the flag.
        ImmutableFile locked(root / "games/nr1/data/more/locked.bin", root.path());
        if (!locked.made())
            GTEST_SKIP() << "no immutable files on this file system";
        // The error names the data folder, not the locked file inside it.
        EXPECT_EQ(run_headless({uninstall}, env).err(1),
                  "Could not remove " + (root / "games/nr1/data").string() + ": Operation not permitted");
        // The game already reads as not installed, and its data waits under a single hidden entry.
        EXPECT_EQ(run_headless({request(1, "game_status", {{"game", "nr1"}})}, env).ok(1)["installed"], false);
        EXPECT_EQ(hidden_entries(root / "games/nr1").size(), 1u);
    }
    // With the flag gone, a second uninstall succeeds and clears the hidden leftover too.
    EXPECT_TRUE(run_headless({uninstall}, env).ok(1).is_null());
    EXPECT_EQ(hidden_entries(root / "games/nr1"), std::set<std::string>{});
}

// An export folder under a name that looks like a leftover is the player's, whichever run chose it: an uninstall
// or a re-extraction, in the run that exported there or in a later one, keeps it.
TEST(Folders, AnExportFolderThatLooksLikeALeftoverIsKeptWhicheverRunChoseIt)
{
    GameFolder folder;
    // The export target is named like the aside folder of a process that has ended, the form a
    // real leftover would take.
    auto exports = folder / fmt::format("games/nr1/.aside-{}-0", ended_process());
    std::vector<json::Json> export_there = {
        request(1, "start_export", {{"game", "nr1"}, {"to", exports.string()}, {"what", {"text"}}}),
        {{"await", "extractor://finished"}}};
    const std::pair<std::string, std::vector<json::Json>> removals[] = {
        {"an uninstall", {request(2, "uninstall_game", {{"game", "nr1"}})}},
        {"a re-extraction",
         {request(2, "start_extract", {{"game", "nr1"}, {"iso", folder.iso().string()}}),
          {{"await", "extractor://finished"}}}}};
    // Each removal runs once in the same process as the export and once in a later one. In the
    // later case the export runs alone first, and only the removal requests remain.
    for (bool later_run : {false, true}) {
        for (const auto& [removal, requests] : removals) {
            SCOPED_TRACE(removal + (later_run ? " in a later run" : " in the same run"));
            // Reinstalling for each case restores the game data that the previous removal took
            // away.
            folder.install();
            auto input = export_there;
            if (later_run) {
                auto exported = run_headless(input, folder.env());
                ASSERT_EQ(exported.events("extractor://finished").at(0)["status"], "ok");
                input.clear();
            }
            input.insert(input.end(), requests.begin(), requests.end());
            auto run = run_headless(input, folder.env());
            // Answer 2 is a success, and every finished extraction reports ok.
            EXPECT_TRUE(run.answer(2).contains("ok")) << run.answer(2).dump();
            for (const auto& finished : run.events("extractor://finished"))
                EXPECT_EQ(finished["status"], "ok") << finished.dump();
            // The export survives the removal; deleting it afterwards readies the folder for the
            // next case.
            EXPECT_TRUE(fs::exists(exports / "export-info.json"));
            fs::remove_all(exports);
        }
    }
}

} // namespace
} // namespace kestrun::test
