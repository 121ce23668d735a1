// A launcher ended by SIGKILL at any moment of a long operation: the next start finds the old state whole or the
// new state whole, and the next operation works and removes what the ended run left under hidden names.

#include "support/game_folder.hpp"
#include "support/headless.hpp"
#include "support/mock_build.hpp"
#include "support/processes.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <set>

namespace kestrun {
namespace {

namespace fs = std::filesystem;
using test::Env;
using test::files_under;
using test::request;
using test::TempDir;

// How many kills each operation gets, spread evenly over how long it takes when it is not killed.
constexpr int moments = 8;
// Enough files in the folder an operation removes or replaces that it takes a second or more on a common disk,
// so that the kills land all over the removal; the folders are made afresh as hard links, which is quicker.
constexpr int many_files = 30000;

void write_files(const fs::path& folder, const std::string& text, int count = many_files)
{
    for (int file = 0; file < count; ++file)
        test::write_text(folder / fmt::format("{:02}", file % 60) / fmt::format("f{:05}.bin", file), text);
}

// A copy of the tree whose files are links to the same files: made quickly, and the same tree to every reader.
void link_tree(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to.parent_path());
    fs::copy(from, to,
             fs::copy_options::recursive | fs::copy_options::create_hard_links | fs::copy_options::copy_symlinks);
}

// Runs the operation once to its end to learn how long it takes, then, each time on the state that `prepare`
// makes afresh, kills a run of it at one of `moments` points spread over that time and lets `check` start the
// launcher again. `build` is where the operation's child processes run, to end those that the kill left.
void kill_throughout(const std::function<void()>& prepare, const std::vector<json::Json>& input, const Env& env,
                     const fs::path& build, const std::function<void()>& check)
{
    using namespace std::chrono;
    prepare();
    auto started = steady_clock::now();
    auto whole = test::run_headless(input, env);
    auto took = duration_cast<microseconds>(steady_clock::now() - started);
    ASSERT_TRUE(whole.answer(1).contains("ok")) << whole.answer(1).dump();
    for (int moment = 0; moment < moments; ++moment) {
        auto delay = test::moment_of(took, moment, moments);
        SCOPED_TRACE(fmt::format("killed {} ms after the start of {} ms", delay.count() / 1000, took.count() / 1000));
        prepare();
        test::run_headless_killed_after(delay, input, env);
        test::kill_processes_in(build);
        check();
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

const json::Json mock_ref = {{"source", "development"}, {"id", "nr1-0.1.0-mock"}};

// A build of the mock game with files of its own, which tell it from every other.
void make_big_build(const fs::path& folder, const std::string& text, int count = many_files)
{
    test::copy_mock_build(folder);
    write_files(folder / "data", text, count);
}

TEST(EndedRuns, AReinstallOverABuildLeavesTheOldOrTheNewBuildWhole)
{
    TempDir root, files;
    make_big_build(files / "old", "old");
    // The new build is smaller, so that the kills land in the replacement more than in the unpacking.
    make_big_build(files / "new", "new", many_files / 15);
    test::zip_folder(files / "new", files / "new.zip");
    auto old_files = files_under(files / "old"), new_files = files_under(files / "new");
    auto builds = root / "versions/development";
    auto build = builds / "nr1-0.1.0-mock";
    Env env{{"KESTRUN_DATA_ROOT", root.path().string()}};
    json::Json reinstall = request(1, "install_version_zip", {{"path", (files / "new.zip").string()}});

    kill_throughout(
        [&] {
            fs::remove_all(build);
            link_tree(files / "old", build);
        },
        {reinstall}, env, build,
        [&] {
            auto after = test::run_headless({request(1, "validate_version", {{"vref", mock_ref}})}, env);
            EXPECT_EQ(after.ok(1)["problem"], nullptr);
            auto found = files_under(build);
            EXPECT_TRUE(found == old_files || found == new_files) << found.size() << " files";

            test::run_headless({reinstall}, env).ok(1);
            EXPECT_EQ(files_under(build), new_files);
            EXPECT_EQ(test::hidden_entries(builds), std::set<std::string>{});
        });
}

TEST(EndedRuns, AnUninstalledBuildIsWholeOrGoneAndNeverChosenWhenGone)
{
    TempDir root, files;
    make_big_build(files / "build", "old");
    auto build_files = files_under(files / "build");
    auto builds = root / "versions/development";
    auto build = builds / "nr1-0.1.0-mock";
    Env env{{"KESTRUN_DATA_ROOT", root.path().string()}};
    auto chosen = [&] {
        auto settings = json::Json::parse(test::read_text(root / "settings/launcher.json"));
        return settings["active_versions"].contains("nr1");
    };

    kill_throughout(
        [&] {
            fs::remove_all(build);
            link_tree(files / "build", build);
            test::run_headless({request(1, "set_active_version", {{"vref", mock_ref}})}, env).ok(1);
        },
        {request(1, "uninstall_version", {{"vref", mock_ref}})}, env, build,
        [&] {
            auto after = test::run_headless({request(1, "list_versions")}, env);
            auto listed = after.ok(1);
            if (listed.empty()) {
                EXPECT_FALSE(chosen()) << "the game has chosen a build that is gone";
            } else {
                EXPECT_EQ(listed[0]["problem"], nullptr);
                EXPECT_EQ(files_under(build), build_files);
            }

            test::run_headless({request(1, "uninstall_version", {{"vref", mock_ref}})}, env).ok(1);
            EXPECT_FALSE(fs::exists(build));
            EXPECT_FALSE(chosen());
            EXPECT_EQ(test::hidden_entries(builds), std::set<std::string>{});
        });
}

// A game folder whose data was installed by a real extraction and then given many more files.
class BigGameData {
public:
    BigGameData()
    {
        test::copy_mock_build(m_build);
        m_game.choose_build(m_build);
        m_game.install();
        write_files(m_game.data_dir() / "more", "old");
        m_files = files_under(m_game.data_dir());
        link_tree(m_game.data_dir(), m_template / "data");
    }

    test::GameFolder& game() { return m_game; }
    const fs::path& build() const { return m_build; }
    const std::set<std::string>& files() const { return m_files; }
    fs::path game_dir() const { return m_game.data_dir().parent_path(); }

    // The data as it was after the install, and nothing else in the game's folder.
    void put_back()
    {
        fs::remove_all(game_dir());
        link_tree(m_template / "data", m_game.data_dir());
    }

    json::Json status() const
    {
        return test::run_headless({request(1, "game_status", {{"game", "nr1"}})}, m_game.env()).ok(1);
    }

private:
    TempDir m_scratch, m_template;
    fs::path m_build = m_scratch / "build";
    test::GameFolder m_game;
    std::set<std::string> m_files;
};

TEST(EndedRuns, AnUninstalledGameIsWholeOrNotInstalled)
{
    BigGameData data;
    auto& game = data.game();
    json::Json uninstall = request(1, "uninstall_game", {{"game", "nr1"}});
    kill_throughout([&] { data.put_back(); }, {uninstall}, game.env(), data.build(),
                    [&] {
                        if (data.status()["installed"] == true)
                            EXPECT_EQ(files_under(game.data_dir()), data.files());
                        else
                            EXPECT_FALSE(fs::exists(game.data_dir()));

                        test::run_headless({uninstall}, game.env()).ok(1);
                        EXPECT_EQ(data.status()["installed"], false);
                        EXPECT_EQ(test::hidden_entries(data.game_dir()), std::set<std::string>{});
                    });
}

TEST(EndedRuns, AReExtractionLeavesTheOldOrTheNewDataWhole)
{
    BigGameData data;
    auto& game = data.game();
    // A new extraction brings the build's files again, without the many more.
    std::set<std::string> new_files;
    std::copy_if(data.files().begin(), data.files().end(), std::inserter(new_files, new_files.end()),
                 [](const std::string& file) { return !file.starts_with("more/"); });
    json::Json extract = request(1, "start_extract", {{"game", "nr1"}, {"iso", game.iso().string()}});
    std::vector<json::Json> input{extract, json::Json{{"await", "extractor://finished"}}};

    kill_throughout([&] { data.put_back(); }, input, game.env(), data.build(),
                    [&] {
                        EXPECT_EQ(data.status()["installed"], true);
                        auto found = files_under(game.data_dir());
                        EXPECT_TRUE(found == data.files() || found == new_files) << found.size() << " files";

                        auto again = test::run_headless(input, game.env());
                        ASSERT_EQ(again.events("extractor://finished").size(), 1u);
                        EXPECT_EQ(again.events("extractor://finished")[0]["status"], "ok");
                        EXPECT_EQ(files_under(game.data_dir()), new_files);
                        EXPECT_EQ(test::hidden_entries(data.game_dir()), std::set<std::string>{});
                        EXPECT_FALSE(fs::exists(data.game_dir() / "data.old"));
                    });
}

} // namespace
} // namespace kestrun
