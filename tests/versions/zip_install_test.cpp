/*
 * Checks installing a build from a zip: where the manifest may sit, the refusals and their
 * messages, replacing an earlier install only once the new one passes, the numbering and sweeping
 * of staging folders, the modes of the two programs, and the headless requests install_version_zip
 * and pick_zip. The fixture uses one scratch folder as the data root, keeps the archive at
 * build.zip and installs into versions/development. Later tests run the launcher headless with
 * KESTRUN_DATA_ROOT set. They inspect the answers, the names left on disk and strace logs of file
 * system calls.
 */
#include "versions/zip_install.hpp"

#include "support/file_modes.hpp"
#include "support/headless.hpp"
#include "support/mock_build.hpp"
#include "support/processes.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"
#include "test_paths.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <regex>
#include <sstream>

namespace kestrun::versions {
namespace {

using test::current_umask;
using test::permissions_of;
using test::TempDir;

// What the target folder holds besides the installed builds: staging folders left behind, above all.
std::vector<std::string> names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    // Errors are ignored, so a folder that was never created reads as empty. The "nothing left
    // behind" checks rely on this.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    // Sorted so that comparisons do not depend on directory order. The leading "." sorts before
    // letters.
    std::sort(names.begin(), names.end());
    return names;
}

class ZipInstall : public ::testing::Test {
protected:
    fs::path zip() const { return m_scratch / "build.zip"; }
    fs::path target() const { return m_scratch / "versions" / "development"; }

    // Both options default to absent, so a plain install() takes the id from the manifest and
    // expects no particular game.
    Result<InstalledBuild> install(const std::optional<std::string>& label = std::nullopt,
                                   const std::optional<std::string>& expected_game = std::nullopt)
    {
        return install_build_zip(zip(), VersionSource::Development, m_scratch.path(), label, expected_game);
    }

    // Serves both as the folder holding the zip and as the data root the install writes under.
    TempDir m_scratch;
};

TEST_F(ZipInstall, InstallsABuildAtTheTopOrInsideOneFolder)
{
    for (bool nested : {false, true}) {
        TempDir scratch;
        if (nested) {
            // A file beside the build's folder does not count as a second folder.
            test::copy_mock_build(scratch / "tree/kestrun-nr1");
            test::write_text(scratch / "tree/README", "read me");
        } else {
            test::copy_mock_build(scratch / "tree");
        }
        // The upper-case ".ZIP" is accepted, so the extension check ignores case.
        test::zip_folder(scratch / "tree", scratch / "Build.ZIP");
        auto target = scratch / "versions/development";
        auto installed = install_build_zip(scratch / "Build.ZIP", VersionSource::Development, scratch.path(), {}, {});
        ASSERT_TRUE(installed) << nested << ": " << installed.error();
        // With no label the id is game-dash-version: "nr1" and "0.1.0-mock" give "nr1-0.1.0-mock"
        // for both layouts.
        EXPECT_EQ(installed->ref, (VersionRef{VersionSource::Development, "nr1-0.1.0-mock"}));
        EXPECT_EQ(installed->path, target / "nr1-0.1.0-mock");
        EXPECT_EQ(installed->manifest.version, "0.1.0-mock");
        EXPECT_EQ(installed->runtime.game, "nr1");
        EXPECT_TRUE(fs::is_regular_file(target / "nr1-0.1.0-mock/bin/kestrun"));
        // Only the installed build remains, so the staging folder was renamed or removed.
        EXPECT_EQ(names_in(target), std::vector<std::string>{"nr1-0.1.0-mock"});
    }
}

TEST_F(ZipInstall, FindsNoBuildUnlessTheManifestIsAtTheTopOrOneFolderDown)
{
    const std::string refusal =
        "This archive is not a Kestrun build: there is no kestrun-manifest.json at its top level.";
    auto two_folders = [&] {
        test::ZipBuilder zip(this->zip());
        // Two top-level folders, one holding a manifest, count as no single build folder.
        zip.file("one/kestrun-manifest.json", "{}").directory("two/");
        zip.close();
    };
    // A manifest two folders down is too deep.
    auto two_deep = [&] { test::zip_mock_build(zip(), {}, "outer/inner/"); };
    for (const auto& make : {std::function<void()>(two_folders), std::function<void()>(two_deep)}) {
        make();
        auto installed = install();
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(), refusal);
        // Each refusal must also clear its staging folder.
        EXPECT_TRUE(names_in(target()).empty()) << "a staging folder was left behind";
    }
}

TEST_F(ZipInstall, CountsALinkToAFolderAsNoFolder)
{
    TempDir tree;
    test::copy_mock_build(tree / "top/kestrun-nr1");
    // The link sits beside the real folder. Since it does not count as a folder, the archive still
    // has one build folder.
    fs::create_directory_symlink("kestrun-nr1", tree / "top/latest");
    test::zip_folder(tree / "top", zip());
    auto installed = install();
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(installed->manifest.game, "nr1");
}

TEST_F(ZipInstall, RefusesAFileNotNamedZipBeforeCreatingAnything)
{
    test::zip_mock_build(m_scratch / "build.zip.part");
    // The name ends in ".part", not ".zip". It is refused before the target folder exists.
    auto installed =
        install_build_zip(m_scratch / "build.zip.part", VersionSource::Development, m_scratch.path(), {}, {});
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "Choose a Kestrun build .zip file.");
    EXPECT_FALSE(fs::exists(target()));
}

TEST_F(ZipInstall, RefusesBuildsOfOtherGamesAndUnusableIds)
{
    struct Case {
        json::Json manifest;
        std::optional<std::string> label, expected_game;
        std::string message;
    };
    // The game check is case-sensitive. With an expected game, the message speaks of a release.
    // The id folds in a "/" from the version and fails the id rule. A label replaces the version
    // in the id: "nr1-" plus 97 characters is 101, over the limit.
    const Case cases[] = {
        {{{"game", "nr5"}}, {}, {}, "This build is for \"nr5\", a game this launcher does not know."},
        {{{"game", "NR1"}}, {}, {}, "This build is for \"NR1\", a game this launcher does not know."},
        {{{"game", "nr2"}}, "0.4.0", "nr1", "This release is a build of nr2, not nr1."},
        {{{"version", "1.0/beta"}}, {}, {}, "\"nr1-1.0/beta\" can't be used as a version folder name."},
        {{}, std::string(97, 'v'), {}, "\"nr1-" + std::string(97, 'v') + "\" can't be used as a version folder name."},
    };
    for (const auto& c : cases) {
        test::zip_mock_build(zip(), c.manifest);
        auto installed = install(c.label, c.expected_game);
        ASSERT_FALSE(installed) << c.message;
        EXPECT_EQ(installed.error(), c.message);
        EXPECT_TRUE(names_in(target()).empty());
    }
    test::zip_mock_build(zip());
    // "nr1-" plus 96 characters is exactly 100, which passes.
    EXPECT_TRUE(install(std::string(96, 'v')));
}

TEST_F(ZipInstall, ReplacesAnEarlierInstallOnlyOnceTheNewBuildPassed)
{
    test::zip_mock_build(zip());
    ASSERT_TRUE(install());
    // A marker file in the first install shows whether the folder survives a failed reinstall.
    test::write_text(target() / "nr1-0.1.0-mock/left-by-the-old-build", "");

    test::zip_mock_build(zip(), {{"data_format", 2}});
    auto refused = install();
    ASSERT_FALSE(refused);
    // The runtime reports format 1 and the manifest says 2, so the new build fails after unpacking
    // and the old one must stay whole.
    EXPECT_EQ(refused.error(), "The runtime expects data format 1, the manifest says 2");
    EXPECT_TRUE(fs::exists(target() / "nr1-0.1.0-mock/left-by-the-old-build"));

    test::zip_mock_build(zip());
    ASSERT_TRUE(install());
    // A passing reinstall replaces the whole folder, so the marker goes too.
    EXPECT_FALSE(fs::exists(target() / "nr1-0.1.0-mock/left-by-the-old-build"));
    EXPECT_EQ(names_in(target()), std::vector<std::string>{"nr1-0.1.0-mock"});
}

// A reinstall sets the old build aside, which takes no number of the staging folders: the install after it stages
// under the next number.
TEST_F(ZipInstall, AReinstallTakesNoNumberOfTheStagingFolders)
{
    TempDir build;
    test::copy_mock_build(build / "b");
    // Without its runtime the build fails after unpacking, and the message holds the staging path
    // with its counter.
    fs::remove(build / "b/bin/kestrun");
    test::zip_folder(build / "b", m_scratch / "broken.zip");
    auto staging_number = [&] {
        auto failed = install_build_zip(m_scratch / "broken.zip", VersionSource::Development, m_scratch.path(), {}, {});
        std::smatch found;
        auto message = failed ? std::string() : failed.error();
        EXPECT_TRUE(std::regex_search(message, found, std::regex(R"(/\.install-\d+-(\d+)/bin/kestrun$)"))) << message;
        // A missing match gives 0, and the EXPECT above has already reported it.
        return found.empty() ? 0ul : std::stoul(found[1]);
    };
    auto first = staging_number();
    test::zip_mock_build(zip());
    ASSERT_TRUE(install());
    ASSERT_TRUE(install());
    // The first failure takes N. The two installs take N+1 and N+2, and setting aside the old
    // build takes no number. The last failure then takes N+3.
    EXPECT_EQ(staging_number(), first + 3);
}

TEST_F(ZipInstall, MakesTheTwoProgramsExecutable)
{
    TempDir build;
    test::copy_mock_build(build / "b");
    fs::permissions(build / "b/bin/kestrun", static_cast<fs::perms>(0644));
    fs::permissions(build / "b/bin/kestrun-extract", static_cast<fs::perms>(0700));
    test::zip_folder(build / "b", zip());
    auto installed = install();
    ASSERT_TRUE(installed) << installed.error();
    // Both 0644 and 0700 come out as 0755.
    EXPECT_EQ(permissions_of(installed->path / "bin/kestrun"), 0755u);
    EXPECT_EQ(permissions_of(installed->path / "bin/kestrun-extract"), 0755u);

    fs::permissions(build / "b/bin/kestrun", static_cast<fs::perms>(0711));
    fs::permissions(build / "b/bin/kestrun-extract", static_cast<fs::perms>(04755));
    test::zip_folder(build / "b", zip());
    installed = install();
    ASSERT_TRUE(installed) << installed.error();
    // A mode of 0711 is kept as it is. The second pass checks only the runtime.
    EXPECT_EQ(permissions_of(installed->path / "bin/kestrun"), 0711u);
}

TEST_F(ZipInstall, RemovesTheStagingFolderAfterAFailedUnpack)
{
    test::ZipBuilder zip(this->zip());
    // The entry is written with its ".." as given, so it points outside the staging folder.
    zip.file("kestrun-manifest.json", "{}").file("../evil", "x");
    zip.close();
    auto installed = install();
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "The zip contains an unsafe path \"../evil\"");
    // Unpacking stops on that entry, and the partial staging folder is removed.
    EXPECT_TRUE(names_in(target()).empty());
}

using Env = std::map<std::string, std::optional<std::string>>;

// The headless answer carries the same fields as a listed version. "active" follows the stored
// choice: false at first, then true on a reinstall once set_active_version has chosen that ref.
TEST(InstallVersionZip, AnswersTheNewBuildAndItsChoice)
{
    TempDir root, files;
    test::zip_mock_build(files / "build.zip");
    Env env{{"KESTRUN_DATA_ROOT", root.path().string()}};
    auto first =
        test::run_headless({test::request(1, "install_version_zip", {{"path", (files / "build.zip").string()}})}, env);
    auto path = (root / "versions/development/nr1-0.1.0-mock").string();
    auto answer = first.ok(1);
    EXPECT_EQ(answer["ref"], (json::Json{{"source", "development"}, {"id", "nr1-0.1.0-mock"}}));
    EXPECT_EQ(answer["path"], path);
    EXPECT_EQ(answer["manifest"]["version"], "0.1.0-mock");
    EXPECT_EQ(answer["runtime"]["data_format"], 1);
    EXPECT_EQ(answer["problem"], nullptr);
    EXPECT_EQ(answer["active"], false);
    EXPECT_EQ(answer["managed"], true);
    // The install copies from the archive and leaves the archive in place.
    EXPECT_TRUE(fs::exists(files / "build.zip")) << "the chosen file stays where it is";

    auto again = test::run_headless({test::request(1, "set_active_version", {{"vref", answer["ref"]}})}, env);
    again.ok(1);
    auto second =
        test::run_headless({test::request(1, "install_version_zip", {{"path", (files / "build.zip").string()}})}, env);
    EXPECT_EQ(second.ok(1)["active"], true);
}

TEST(InstallVersionZip, RefusesAMissingFileAndNamesTheStagingFolderByItsCounter)
{
    TempDir root, files;
    // A build without its runtime fails after unpacking, with a message that shows the staging folder.
    TempDir build;
    test::copy_mock_build(build / "b");
    fs::remove(build / "b/bin/kestrun");
    test::zip_folder(build / "b", files / "broken.zip");
    auto missing = (files / "none.zip").string();
    auto run =
        test::run_headless({test::request(1, "install_version_zip", {{"path", missing}}),
                            test::request(2, "install_version_zip", {{"path", (files / "broken.zip").string()}}),
                            test::request(3, "install_version_zip", {{"path", (files / "broken.zip").string()}})},
                           {{"KESTRUN_DATA_ROOT", root.path().string()}});
    // A missing archive is refused with its path, before any staging.
    EXPECT_EQ(run.err(1), missing + " does not exist.");
    std::set<std::string> counters;
    // Requests of one run may go side by side, so the two counters are gathered as a set and not
    // tied to request ids.
    for (int id : {2, 3}) {
        std::smatch found;
        auto message = run.err(id);
        ASSERT_TRUE(std::regex_search(message, found,
                                      std::regex(R"(^Game runtime not found at .*/\.install-\d+-(\d+)/bin/kestrun$)")))
            << message;
        counters.insert(found[1]);
    }
    // The counters start at 0 in a fresh data root.
    EXPECT_EQ(counters, (std::set<std::string>{"0", "1"}));
    EXPECT_TRUE(names_in(root / "versions/development").empty());
}

// Everything named like a leftover that this run does not hold goes, whatever its pid, except the folders the
// settings name: a development build added from inside the builds folder, or one inside such a folder.
TEST(InstallVersionZip, RemovesWhatEndedRunsLeftButNoFolderTheSettingsName)
{
    TempDir root, files;
    auto builds = root / "versions/development";
    // Both folders are named like leftovers, one with pid 999999 and one with a pid that has
    // ended. The settings name them as development builds, so the sweep must keep them.
    auto dev_build = builds / ".install-999999-0";
    auto nested_dev_build = builds / fmt::format(".aside-{}-0", test::ended_process()) / "build";
    test::copy_mock_build(dev_build, {{"version", "0.2.0"}});
    test::copy_mock_build(nested_dev_build, {{"version", "0.3.0"}});
    // The swap's build goes back to its name at the start, and the install then replaces it.
    for (const std::string name : {".install-1-0", ".aside-1-2", ".swap-1-1/nr1-0.1.0-mock"})
        test::write_text(builds / name / "bin/kestrun", "");
    test::zip_mock_build(files / "build.zip");
    Env env{{"KESTRUN_DATA_ROOT", root.path().string()}};
    auto add = [](int id, const fs::path& folder) {
        return test::request(id, "add_dev_version", {{"path", folder.string()}});
    };
    // Only the second answer is checked, and both adds must be stored before the install runs.
    test::run_headless({add(1, dev_build), add(2, nested_dev_build)}, env).ok(2);

    auto installed =
        test::run_headless({test::request(1, "install_version_zip", {{"path", (files / "build.zip").string()}})}, env);
    // The sorted names are the ".aside-" folder holding the nested build, then
    // ".install-999999-0". The names with pid 1 are swept.
    auto kept = std::vector<std::string>{nested_dev_build.parent_path().filename().string(), ".install-999999-0"};
    auto with_build = kept;
    with_build.push_back("nr1-0.1.0-mock");
    EXPECT_EQ(names_in(builds), with_build);
    // Uninstalling removes only the managed build, and the kept folders still hold their
    // manifests.
    test::run_headless({test::request(1, "uninstall_version", {{"vref", installed.ok(1)["ref"]}})}, env).ok(1);
    EXPECT_EQ(names_in(builds), kept);
    EXPECT_TRUE(fs::exists(dev_build / "kestrun-manifest.json"));
    EXPECT_TRUE(fs::exists(nested_dev_build / "kestrun-manifest.json"));
}

// In a sandbox every run has the same pid, so that a staging name of this run may be where the player keeps a
// development build: the install passes over that name and removes nothing there.
TEST(InstallVersionZip, PassesOverAStagingNameThatADevelopmentBuildHolds)
{
    // A pid namespace of its own needs root, so the test skips otherwise.
    if (::geteuid() != 0)
        GTEST_SKIP() << "a pid namespace of our own takes root";
    test::OwnPidNamespace same_pid;
    TempDir root, files;
    auto builds = root / "versions/development";
    // Inside that namespace the run's staging name ".install-1-0" is taken by a development build.
    auto dev_build = builds / ".install-1-0";
    test::copy_mock_build(dev_build, {{"version", "0.2.0"}});
    TempDir broken;
    test::copy_mock_build(broken / "b");
    fs::remove(broken / "b/bin/kestrun");
    test::zip_folder(broken / "b", files / "broken.zip");
    test::zip_mock_build(files / "build.zip");
    Env env{{"KESTRUN_DATA_ROOT", root.path().string()}};

    // Each in a run of its own: the tasks of one run go side by side, and an install could sweep the folder before
    // the settings name it.
    auto install = [&](const char* zip) {
        return test::run_headless({test::request(1, "install_version_zip", {{"path", (files / zip).string()}})}, env);
    };
    test::run_headless({test::request(1, "add_dev_version", {{"path", dev_build.string()}})}, env).ok(1);
    // The failed install stages at counter 1, passing over the held name at counter 0.
    EXPECT_EQ(install("broken.zip").err(1),
              "Game runtime not found at " + (builds / ".install-1-1/bin/kestrun").string());
    install("build.zip").ok(1);
    EXPECT_EQ(names_in(builds), (std::vector<std::string>{".install-1-0", "nr1-0.1.0-mock"}));
    // The development build's files are untouched: they still equal the mock source.
    EXPECT_EQ(test::files_under(dev_build), test::files_under(fs::path(test::source_dir) / "dev/mock"));
}

// The calls in a log of strace, one a line, without strace's own lines about signals and ended processes.
std::vector<std::string> calls_in(const fs::path& log)
{
    std::vector<std::string> calls;
    std::istringstream lines(test::read_text(log));
    for (std::string line; std::getline(lines, line);)
        if (line.find(" --- ") == std::string::npos && line.find(" +++ ") == std::string::npos)
            calls.push_back(line);
    return calls;
}

// A reinstall brings the new build to disk before any rename touches the build's name, with the exchange or without
// it (strace refuses it, as a file system without it would): a run killed after that rename leaves the old build
// under a hidden name that the next sweep deletes. A first install has nothing old to lose and flushes nothing.
TEST(InstallVersionZip, FlushesTheNewBuildBeforeAnyRenameTouchesItsName)
{
    TempDir root, files;
    test::zip_mock_build(files / "build.zip");
    Env env{{"KESTRUN_DATA_ROOT", root.path().string()}};
    json::Json install = test::request(1, "install_version_zip", {{"path", (files / "build.zip").string()}});
    // Only flushes, renames and removals are traced, so the logs stay small enough to search.
    const std::string traced = "syncfs,fsync,rename,renameat,renameat2,unlink,unlinkat,rmdir";
    auto has = [](const std::string& line, const std::string& text) { return line.find(text) != std::string::npos; };
    // The closing quote matches only paths that end at the build folder, not files inside it.
    const std::string name = "/nr1-0.1.0-mock\"";

    test::run_headless_traced(traced, files / "first.log", {install}, env).ok(1);
    for (const auto& call : calls_in(files / "first.log"))
        EXPECT_FALSE(has(call, "syncfs(")) << call;

    for (bool exchange : {true, false}) {
        SCOPED_TRACE(exchange ? "with the exchange" : "without the exchange");
        auto log = files / (exchange ? "exchange.log" : "renames.log");
        std::vector<std::string> injections;
        if (!exchange)
            injections.push_back("renameat2:error=EINVAL");
        test::run_headless_traced(traced, log, {install}, env, injections).ok(1);
        auto lines = calls_in(log);
        auto first_rename = std::find_if(lines.begin(), lines.end(), [&](const auto& call) {
            // Only successful calls count, so a refused exchange attempt is not taken as the first
            // rename.
            return has(call, "rename") && has(call, name) && has(call, ") = 0");
        });
        ASSERT_NE(first_rename, lines.end()) << "no rename of the build's name";
        auto flush = std::find_if(lines.begin(), lines.end(), [&](const auto& call) { return has(call, "syncfs("); });
        // If no syncfs appears, flush is the end iterator, which is not below the rename, so the
        // check fails.
        EXPECT_LT(flush, first_rename) << *first_rename;
        // Either path must leave the new build complete under its name.
        EXPECT_EQ(test::files_under(root / "versions/development/nr1-0.1.0-mock"),
                  test::files_under(fs::path(test::source_dir) / "dev/mock"));
    }
}

TEST(PickZip, AsksForABuildArchive)
{
    // Each "dialog" entry sets the host's answer for the next file dialog: first a path, then null
    // as if cancelled.
    auto run = test::run_headless({json::Json{{"dialog", "/home/a/Build.ZIP"}}, test::request(1, "pick_zip"),
                                   json::Json{{"dialog", nullptr}}, test::request(2, "pick_zip")},
                                  {});
    auto calls = run.host_calls("pick_file");
    ASSERT_EQ(calls.size(), 2u);
    // The dialog is asked for a .zip in either case.
    EXPECT_EQ(calls[0], (json::Json{{"title", "Choose a Kestrun build (.zip)"},
                                    {"filter", "Kestrun build (.zip)"},
                                    {"patterns", {"*.zip", "*.ZIP"}}}));
    // Compared as a set, so the test does not fix which request got which answer.
    std::set<json::Json> answers = {run.ok(1), run.ok(2)};
    EXPECT_EQ(answers, (std::set<json::Json>{"/home/a/Build.ZIP", nullptr}));
}

} // namespace
} // namespace kestrun::versions
