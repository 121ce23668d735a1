/*
 * Drives the official-build download end to end against a local HTTPS test server. The Download
 * fixture zips a mock build, serves a one-release feed whose single asset points back at the same
 * server, and runs the headless driver with the server's API base and CA file. Each test reshapes
 * the routes through serve() before calling download(), then checks the answer, the progress
 * events, the requests the server recorded and what is left in the .downloads folder.
 * DownloadOntoAFullDisk swaps the data folder for a small tmpfs through the virtual data_root(),
 * and the last two tests build an App in this process to check time limits and a busy job slot.
 */
#include "commands/data_root_move.hpp"
#include "core/app.hpp"
#include "core/app_state.hpp"
#include "core/running_job.hpp"
#include "github/download.hpp"
#include "support/headless.hpp"
#include "support/https_server.hpp"
#include "support/mock_build.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"
#include "versions/zip_commands.hpp"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <functional>
#include <utility>
#include <vector>

namespace kestrun::github {
namespace {

using test::request;
using test::TempDir;
using namespace std::chrono_literals;

// The path and query the release list is fetched at; the refusal test later checks that every
// recorded request stayed under its /repos/ prefix.
const std::string nr1_releases = "/repos/kestrun-builds/kestrun/releases?per_page=50";

// A feed with one release, 0.4.0, whose Linux asset the test server serves from /assets/<name>.
class Download : public ::testing::Test {
protected:
    // The zip must exist before serve(), which reads its size for the asset's listed size.
    Download()
    {
        test::zip_mock_build(files / "build.zip");
        serve();
    }

    // Read from disk on each call, so it follows a test that zips a different build.zip, as
    // DeletesTheDownloadOfABuildOfAnotherGame does.
    std::uint64_t zip_size() const { return fs::file_size(files / "build.zip"); }
    // The staging folder for downloads; tests expect it gone after a success and empty or absent
    // after a failure.
    fs::path downloads() const { return root / "versions/official/.downloads"; }

    // Replaces all of the server's routes with the release list and one asset route; by default
    // the asset serves build.zip under the x86_64 Linux name for tag 0.4.0. A listed_size of zero
    // means the zip's real size, so a test passes a nonzero one only when the feed should disagree
    // with the file, as 100 does below.
    void serve(const std::string& asset_name = "kestrun-nr1-linux-x86_64.zip", json::Json asset_route = {},
               const std::string& tag = "0.4.0", std::uint64_t listed_size = 0)
    {
        // A null route stands for the default of serving build.zip whole; tests pass other route
        // options such as status, zeros, stall_after or break_after.
        if (asset_route.is_null())
            asset_route = {{"body_file", (files / "build.zip").string()}};
        json::Json asset = {{"name", asset_name},
                            {"size", listed_size ? listed_size : zip_size()},
                            {"browser_download_url", server.url("/assets/" + asset_name)}};
        // One release, wrapped in an array because the release list answers with a list.
        json::Json releases = json::Json::array({{{"tag_name", tag}, {"assets", {asset}}}});
        server.set_routes({{nr1_releases, {{"body", releases.dump()}}}, {"/assets/" + asset_name, asset_route}});
    }

    // Each call starts a fresh headless driver on the same data folder, so settings and installed
    // builds carry from one run to the next.
    test::HeadlessRun run(const std::vector<json::Json>& input, const std::vector<std::string>& more_flags = {},
                          std::optional<std::chrono::seconds> limit = std::nullopt)
    {
        std::vector<std::string> flags = {"--api-base", server.base(), "--ca-file", server.ca_file().string()};
        flags.insert(flags.end(), more_flags.begin(), more_flags.end());
        // The data folder comes from data_root(), not root directly, so the full-disk fixture can
        // point runs at its tmpfs.
        return test::run_headless(input, {{"KESTRUN_DATA_ROOT", data_root().string()}}, flags, limit);
    }

    // The data folder; a test may put it on a file system of its own.
    virtual fs::path data_root() const { return root.path(); }

    // Uses request id 1, so tests read the result with ok(1) or err(1).
    test::HeadlessRun download(const std::string& version = "0.4.0")
    {
        return run({request(1, "download_official", {{"game", "nr1"}, {"version", version}})});
    }

    test::HttpsServer server;
    TempDir root, files;
};

TEST_F(Download, InstallsTheReleaseAndReportsEveryChunk)
{
    auto done = download();
    auto answer = done.ok(1);
    EXPECT_EQ(answer["ref"], (json::Json{{"source", "official"}, {"id", "nr1-0.4.0"}}));
    EXPECT_EQ(answer["path"], (root / "versions/official/nr1-0.4.0").string());
    EXPECT_EQ(answer["manifest"]["game"], "nr1");
    EXPECT_EQ(answer["runtime"]["name"], "kestrun");
    EXPECT_EQ(answer["problem"], nullptr);
    EXPECT_EQ(answer["managed"], true);
    EXPECT_EQ(answer["active"], false);
    // A success leaves no staging folder behind at all, not even an empty one.
    EXPECT_FALSE(fs::exists(downloads())) << "the download and its folder are gone";

    auto events = done.events("download://progress");
    ASSERT_FALSE(events.empty());
    std::uint64_t last = 0;
    for (const auto& event : events) {
        // The first 32 characters pin the key order: game and version lead every progress payload.
        EXPECT_EQ(event.dump().substr(0, 32), R"({"game":"nr1","version":"0.4.0",)");
        // Strictly greater, so each event reports new bytes and no chunk is announced twice.
        EXPECT_GT(event["done"].get<std::uint64_t>(), last);
        EXPECT_EQ(event["total"], zip_size());
        last = event["done"];
    }
    // The last event accounts for the whole file.
    EXPECT_EQ(last, zip_size());

    // Request 0 is the release list, request 1 the asset download.
    auto asked = server.requests().at(1);
    EXPECT_EQ(asked["path"], "/assets/kestrun-nr1-linux-x86_64.zip");
    EXPECT_EQ(asked["headers"]["User-Agent"], "kestrun-launcher/0.3.0");

    // A second run lists releases and finds the build just installed under its folder id.
    auto listed = run({request(1, "official_releases", {{"game", "nr1"}})}).ok(1);
    EXPECT_EQ(listed[0]["id"], "nr1-0.4.0");
}

TEST_F(Download, ReplacesAnInstalledReleaseAndKeepsItsChoice)
{
    // Installed once and made active, so the second download of the same version must replace it
    // without dropping the active choice from settings.
    download().ok(1);
    run({request(1, "set_active_version", {{"vref", {{"source", "official"}, {"id", "nr1-0.4.0"}}}})}).ok(1);
    auto again = download();
    EXPECT_EQ(again.ok(1)["active"], true);
    auto settings = json::Json::parse(test::read_text(root / "settings/launcher.json"));
    EXPECT_EQ(settings["active_versions"]["nr1"]["id"], "nr1-0.4.0");
}

TEST_F(Download, TakesTheListedSizeWhenTheServerNamesNoLength)
{
    // The route sends no length, so every event's total falls back to the listed 100 bytes while
    // done still reaches the true size of the zip.
    serve("kestrun-nr1-linux-x86_64.zip", {{"body_file", (files / "build.zip").string()}, {"length", "none"}}, "0.4.0",
          100);
    auto done = download();
    done.ok(1);
    auto events = done.events("download://progress");
    ASSERT_FALSE(events.empty());
    for (const auto& event : events)
        EXPECT_EQ(event["total"], 100);
    EXPECT_EQ(events.back()["done"], zip_size());
}

TEST_F(Download, RefusesBeforeDownloadingAnything)
{
    // A tag of 97 characters makes an id the launcher rejects, as the fourth case expects.
    const std::string too_long(97, 'v');
    struct Case {
        std::string asset, tag, version, message;
    };
    // Each case must be refused from the list alone: a missing version, an asset only for arm64, a
    // tag with a slash, a tag too long for an id, and asset names that start with a dot or hold a
    // backslash.
    const Case cases[] = {
        {"kestrun-linux.zip", "0.4.0", "0.5.0", "Release 0.5.0 not found"},
        {"kestrun-linux-arm64.zip", "0.4.0", "0.4.0", "This release has no download for your system."},
        {"kestrun-linux.zip", "a/b", "a/b", "invalid version id \"nr1-a/b\""},
        {"kestrun-linux.zip", too_long, too_long, "invalid version id \"nr1-" + too_long + "\""},
        {".hidden-linux.zip", "0.4.0", "0.4.0", "refusing odd asset name \".hidden-linux.zip\""},
        {"odd\\name-linux.zip", "0.4.0", "0.4.0", "refusing odd asset name \"odd\\name-linux.zip\""},
    };
    for (const auto& c : cases) {
        serve(c.asset, {}, c.tag);
        EXPECT_EQ(download(c.version).err(1), c.message);
        EXPECT_FALSE(fs::exists(downloads())) << c.message;
    }
    // No request reached /assets/, so every refusal came before the download began.
    for (const auto& asked : server.requests())
        EXPECT_TRUE(asked["path"].get<std::string>().starts_with("/repos/")) << asked;
}

TEST_F(Download, KeepsThePartOfABrokenDownloadAndStartsItAgain)
{
    // A known status is reported with its reason phrase, an unknown one with only its number.
    for (auto [status, message] : {std::pair{404, "Download failed: HTTP status 404 Not Found"},
                                   std::pair{599, "Download failed: HTTP status 599"}}) {
        serve("kestrun-nr1-linux-x86_64.zip", {{"status", status}});
        EXPECT_EQ(download().err(1), message);
        // The staging folder was made but holds no .part after an error status.
        EXPECT_TRUE(fs::is_empty(downloads()));
    }

    // The server cuts the connection after 1000 bytes, which leaves a .part of exactly that size.
    serve("kestrun-nr1-linux-x86_64.zip", {{"body_file", (files / "build.zip").string()}, {"break_after", 1000}});
    auto broken = download().err(1);
    EXPECT_TRUE(broken.starts_with("Download failed: transfer closed with")) << broken;
    auto part = downloads() / "kestrun-nr1-linux-x86_64.zip.part";
    EXPECT_EQ(fs::file_size(part), 1000u);

    // Written from the start again: a .part continued at its end would not unpack.
    serve();
    // The fresh download succeeds, and its staging folder is gone afterwards.
    download().ok(1);
    EXPECT_FALSE(fs::exists(downloads()));
}

// Progress and the .part show what arrived while the server is still silent: the move refused meanwhile
// answers before the download does.
TEST_F(Download, ShowsWhatArrivedBeforeTheServerFellSilent)
{
    // 1,000,000 zero bytes are announced and 128 KiB of them sent before the server stalls; limits
    // of 30,1 give the connection 30 seconds but give up after 1 second without data.
    serve("kestrun-nr1-linux-x86_64.zip", {{"zeros", 1'000'000}, {"stall_after", 128 * 1024}});
    // The move is sent once the first progress event is out, so it arrives while the download is
    // still in progress.
    auto done = run({request(1, "download_official", {{"game", "nr1"}, {"version", "0.4.0"}}),
                     {{"await", "download://progress"}},
                     request(2, "move_data_root", {{"target", (files / "moved").string()}})},
                    {"--time-limits", "30,1"});
    EXPECT_EQ(done.err(2), "Wait for the build download or installation to finish first.");
    auto failed = done.err(1);
    EXPECT_EQ(failed, "Download failed: Operation too slow. Less than 1 bytes/sec transferred the last 1 seconds");
    // Finds where the answer line with the given id stands among the output lines.
    auto answered = [&](int id) {
        return std::find_if(done.lines.begin(), done.lines.end(),
                            [&](const json::Json& line) { return line.value("id", 0) == id; });
    };
    // The refused move was answered before the stalled download failed.
    EXPECT_LT(answered(2), answered(1)) << "the progress event came only at the end";
    auto events = done.events("download://progress");
    // Exactly one progress event, for the 128 KiB that arrived before the stall.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["done"], 128 * 1024);
    EXPECT_EQ(events[0]["total"], 1'000'000);
    EXPECT_EQ(fs::file_size(downloads() / "kestrun-nr1-linux-x86_64.zip.part"), 128 * 1024u);
}

TEST_F(Download, DeletesTheDownloadOfABuildOfAnotherGame)
{
    // Re-zipped with game nr2 and served again, so the listed size matches the new zip.
    test::zip_mock_build(files / "build.zip", {{"game", "nr2"}});
    serve();
    EXPECT_EQ(download().err(1), "This release is a build of nr2, not nr1.");
    EXPECT_FALSE(fs::exists(downloads()));
    // Nothing was installed under versions/official either.
    EXPECT_TRUE(fs::is_empty(root / "versions/official"));
}

// The .part is the download's own, made afresh: a named pipe standing there would hold the download for good,
// inside the open where no time limit reaches, and a link planted there would carry it elsewhere.
TEST_F(Download, ReplacesWhatStandsAtThePart)
{
    TempDir outside;
    auto elsewhere = outside / "elsewhere.zip";
    // Each entry plants something at the .part path before the download starts.
    const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> planted = {
        {"a named pipe", [](const fs::path& part) { ASSERT_EQ(::mkfifo(part.c_str(), 0666), 0); }},
        {"a link to a file elsewhere", [&](const fs::path& part) { fs::create_symlink(elsewhere, part); }},
    };
    for (const auto& [what, plant] : planted) {
        SCOPED_TRACE(what);
        // Rewritten each round, so a write through the link would show in the check below.
        test::write_text(elsewhere, "not the launcher's");
        fs::create_directories(downloads());
        plant(downloads() / "kestrun-nr1-linux-x86_64.zip.part");
        // The run is given a 60-second limit for the planted pipe case.
        auto done = run({request(1, "download_official", {{"game", "nr1"}, {"version", "0.4.0"}})}, {},
                        std::chrono::seconds(60));
        EXPECT_EQ(done.ok(1)["ref"]["id"], "nr1-0.4.0");
        // The link's target is untouched, so the download wrote a file of its own.
        EXPECT_EQ(test::read_text(elsewhere), "not the launcher's");
        // The planted object is cleared away with the rest of the staging folder.
        EXPECT_FALSE(fs::exists(downloads()));
    }
}

// An empty answer is no zip file, not an archive without entries: the installer says so as of any other.
TEST_F(Download, AnEmptyAnswerIsNoZipFile)
{
    // The asset route answers with an empty body.
    serve("kestrun-nr1-linux-x86_64.zip", {{"body", ""}});
    // The message names the finished file, not the .part, and calls it no readable zip.
    EXPECT_EQ(download().err(1), (downloads() / "kestrun-nr1-linux-x86_64.zip").string() +
                                     " is not a readable zip file: Not a zip archive");
    EXPECT_FALSE(fs::exists(downloads()));
    EXPECT_TRUE(fs::is_empty(root / "versions/official"));
}

// A tmpfs of a few hundred KiB as the data folder: a real full disk. Mounting one takes root.
class DownloadOntoAFullDisk : public Download {
protected:
    // Mounts a 512 KiB tmpfs over the TempDir; without the privilege to mount, the test is skipped
    // rather than failed.
    void SetUp() override
    {
        if (::mount("tmpfs", disk.path().c_str(), "tmpfs", 0, "size=512k") != 0)
            GTEST_SKIP() << "no tmpfs of our own (" << os_error_text(errno) << "): run as root to fill a disk";
        mounted = true;
    }
    // A lazy detach, so the unmount succeeds even if something still holds the mount busy.
    void TearDown() override
    {
        if (mounted)
            ::umount2(disk.path().c_str(), MNT_DETACH);
    }
    // Points every run of this fixture at the tmpfs instead of root.
    fs::path data_root() const override { return disk.path(); }

    TempDir disk;
    bool mounted = false;
};

TEST_F(DownloadOntoAFullDisk, RemovesThePartSoTheDiskIsNotLeftFull)
{
    // Four million zeros cannot fit in 512 KiB, so the write fails partway through.
    serve("kestrun-nr1-linux-x86_64.zip", {{"zeros", 4'000'000}});
    EXPECT_EQ(download().err(1), "No space left on device");
    // The .part is removed after the failure.
    EXPECT_TRUE(fs::is_empty(disk / "versions/official/.downloads"));
    // A later settings write still succeeds, which needs the space the .part had taken.
    run({request(1, "set_ntsc_only", {{"value", true}})}).ok(1);
    auto settings = json::Json::parse(test::read_text(disk / "settings/launcher.json"));
    EXPECT_EQ(settings["ntsc_only"], true);
}

// In one process, as in the launcher: a request to a server that never answers ends, and with it the
// download's hold on the data folder.
TEST(DownloadTimeLimits, AFailedRequestLetsTheDataFolderMove)
{
    test::HttpsServer server;
    TempDir elsewhere;
    // The host callback drops every event; only the command results are checked.
    test::RecordingHost host{[](const json::Json&) {}};
    const std::string name = "kestrun-nr1-linux-x86_64.zip";
    struct Case {
        std::string url;
        https::TimeLimits limits;
        std::string message;
        std::uintmax_t part_size;
    };
    // Each case shortens only the limit it is about: a loaded machine may take over a second to shake hands, and
    // the connection limit also covers the release list's own handshake with the answering server.
    const Case cases[] = {
        {server.silent_base() + "/" + name, {5s, 30s}, "Download failed: SSL connection timeout", 0},
        {server.url("/assets/" + name),
         {30s, 1s},
         "Download failed: Operation too slow. Less than 1 bytes/sec transferred the last 1 seconds",
         100},
    };
    // Counts moves, so each case moves to a target folder of its own.
    int moves = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // A fresh data folder and App for each case, so one case's move leaves nothing for the
        // next.
        TempDir root;
        auto config = app::build_static_config();
        config.github_api_base = server.base();
        config.extra_ca_file = server.ca_file();
        // Only these limits differ between the cases.
        config.network_limits = c.limits;
        App app(host, config);
        app.register_state(std::make_unique<AppState>(root.path(), root.path(), Settings{}));
        // The asset URL comes from the case: the silent server for the handshake case, the
        // stalling route for the other.
        json::Json asset = {{"name", name}, {"size", 1000}, {"browser_download_url", c.url}};
        server.set_routes(
            {{nr1_releases, {{"body", json::Json::array({{{"tag_name", "0.4.0"}, {"assets", {asset}}}}).dump()}}},
             {"/assets/" + name, {{"zeros", 1000}, {"stall_after", 100}}}});
        // Called directly in this process, so the move below runs against the same App the
        // download used.
        auto downloaded = download_official(app, {"download_official", R"({"game":"nr1","version":"0.4.0"})"});
        ASSERT_FALSE(downloaded);
        EXPECT_EQ(downloaded.error(), c.message);

        auto target = elsewhere / std::to_string(++moves);
        // The move must succeed: a failed download must not keep the data folder held.
        auto moved = commands::move_data_root(app, {"move_data_root", json::Json{{"target", target}}.dump()});
        ASSERT_TRUE(moved) << moved.error();
        // The new data root lies directly inside the target folder.
        EXPECT_EQ(app.state().current_data_root().parent_path(), target);
        // The silent-server case never received data, so it has no .part to check.
        if (c.part_size) {
            auto part = app.state().current_data_root() / "versions/official/.downloads" / (name + ".part");
            EXPECT_EQ(fs::file_size(part), c.part_size);
        }
    }
}

// The job slot is filled by hand: the refusal must come before any request.
TEST(DownloadWhileBusy, RefusesBeforeAskingGitHub)
{
    test::HttpsServer server;
    TempDir root;
    test::RecordingHost host{[](const json::Json&) {}};
    auto config = app::build_static_config();
    config.github_api_base = server.base();
    config.extra_ca_file = server.ca_file();
    App app(host, config);
    app.register_state(std::make_unique<AppState>(root.path(), root.path(), Settings{}));
    // A RunningJob placed in the slot by hand makes the App busy without starting anything.
    app.state().job_slot()->job = std::make_shared<RunningJob>();

    const std::string busy = "Wait for the running job or game to finish first.";
    commands::Arguments download_args("download_official", R"({"game":"nr1","version":"0.4.0"})");
    auto downloaded = download_official(app, download_args);
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error(), busy);
    // The server recorded no request, so the busy check came before the release list was asked
    // for.
    EXPECT_TRUE(server.requests().empty());

    // The path does not exist, so the busy answer shows the check comes before the zip is opened.
    commands::Arguments install_args("install_version_zip", R"({"path":"/nowhere.zip"})");
    auto installed = versions::install_version_zip(app, install_args);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), busy);
}

} // namespace
} // namespace kestrun::github
