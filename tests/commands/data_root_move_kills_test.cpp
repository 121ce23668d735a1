// A move of the data folder ended by SIGKILL at many moments, then a new start: what the player sees is the old
// data folder whole or the new one whole, each time, and the next move works.

#include "support/headless.hpp"
#include "support/mock_build.hpp"
#include "support/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>

namespace kestrun::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* moved_folders[] = {"versions", "games", "logs", "settings"};

// What a data folder holds: each entry by its path inside the folder, with a file's bytes or a link's target.
using Tree = std::map<std::string, std::string>;

Tree tree_of(const fs::path& root)
{
    Tree tree;
    for (auto name : moved_folders) {
        if (!fs::exists(fs::symlink_status(root / name)))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / name)) {
            auto path = fs::relative(entry.path(), root).string();
            if (entry.is_symlink())
                tree[path] = "link to " + fs::read_symlink(entry.path()).string();
            else if (entry.is_directory())
                tree[path] = "folder";
            else
                tree[path] = read_text(entry.path());
        }
    }
    return tree;
}

void expect_same_tree(const Tree& found, const Tree& expected, const fs::path& root)
{
    if (found == expected)
        return;
    std::size_t shown = 0;
    for (const auto& [path, content] : expected)
        if (auto it = found.find(path); (it == found.end() || it->second != content) && shown++ < 5)
            ADD_FAILURE() << (it == found.end() ? "missing: " : "changed: ") << (root / path);
    for (const auto& [path, content] : found)
        if (!expected.contains(path) && shown++ < 10)
            ADD_FAILURE() << "not ours: " << (root / path);
    ADD_FAILURE() << root << " holds " << found.size() << " entries of the " << expected.size() << " written";
}

// A player's data folder: the chosen build of nr1 with a build's worth of files, its installed game data, logs
// and settings. Every file says where it belongs, so a part of one cannot pass for the whole.
Tree write_player_data(const fs::path& root, int files_per_folder)
{
    auto build = root / "versions/official/nr1-1.0";
    copy_mock_build(build);
    write_text(root / "games/nr1/data/extract-info.json",
               R"({"disc":"VQXA_401.17","data_format":1,"extractor_version":"0.1.0","ntsc_only":true,)"
               R"("files":2,"bytes":3})");
    fs::create_symlink("toc.bin", root / "games/nr1/data/toc-link");
    write_text(root / "logs/extract-nr1-1.log", "log");
    write_text(root / "settings/launcher.json",
               R"({"active_versions":{"nr1":{"source":"official","id":"nr1-1.0"}},"ntsc_only":true})");
    for (const auto& folder : {build / "assets", root / "games/nr1/data"})
        for (int area = 0; area < 10; ++area)
            for (int file = 0; file < files_per_folder; ++file) {
                auto path = folder / fmt::format("area{}", area) / fmt::format("file{:04}.bin", file);
                write_text(path, path.string() + std::string(file % 7 == 0 ? 16384 : 64, '.'));
            }
    return tree_of(root);
}

// The two places the data moves between, and what it holds.
struct MoveScene {
    TempDir home;
    fs::path default_root = home / "xdg/kestrun";
    fs::path other_root;
    Tree data;

    MoveScene(const fs::path& other_parent, int files_per_folder)
        : other_root(other_parent / "kestrun"), data(write_player_data(default_root, files_per_folder))
    {
    }

    Env env() const { return {{"XDG_DATA_HOME", (home / "xdg").string()}, {"HOME", home.path().string()}}; }
    const fs::path& other_than(const fs::path& root) const { return root == default_root ? other_root : default_root; }

    // Starts the launcher as the player would after a kill, and checks what it shows: the data folder it uses and
    // the data in it are whole. Gives that folder.
    fs::path start_and_check() const
    {
        auto run = run_headless({request(1, "get_snapshot"), request(2, "game_status", {{"game", "nr1"}})}, env());
        const auto& snapshot = run.ok(1);
        fs::path root = snapshot["data_root"].get<std::string>();
        EXPECT_TRUE(root == default_root || root == other_root) << root;
        EXPECT_EQ(snapshot["settings"]["ntsc_only"], true);
        EXPECT_EQ(snapshot["actives"]["nr1"]["problem"], nullptr);
        EXPECT_EQ(run.ok(2)["installed"], true);
        expect_same_tree(tree_of(root), data, root);
        // Nothing of the move is left anywhere: no folder in the other place, no hidden work in progress.
        expect_same_tree(tree_of(other_than(root)), {}, other_than(root));
        for (const auto& place : {default_root, other_root})
            EXPECT_EQ(test::hidden_entries(place), std::set<std::string>{}) << place;
        return root;
    }

    // A move that nothing ends: it is answered and leaves the data whole in the new place. Gives how long the
    // run of the move took.
    std::chrono::milliseconds move_whole(const fs::path& to) const
    {
        auto start = std::chrono::steady_clock::now();
        auto run = run_headless({request(1, "move_data_root", {{"target", to.string()}})}, env());
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(run.ok(1)["data_root"], to.string());
        EXPECT_EQ(start_and_check(), to);
        return std::chrono::duration_cast<std::chrono::milliseconds>(took);
    }
};

// A killed run answered the move or nothing: a refusal would mean that what an earlier kill left stood in its way.
void expect_not_refused(const HeadlessRun& run)
{
    for (const auto& line : run.lines)
        EXPECT_FALSE(line.contains("err")) << line.dump();
}

// Kills at moments spread evenly over a whole run of a move, from the set-up step through the copies to the
// removal of the old folders, back and forth between the two places. Each quarter of the test takes every fourth
// moment, in an order that jumps about so that both ways get early moments and late ones.
class DataRootMoveKilled : public testing::TestWithParam<int> {};

TEST_P(DataRootMoveKilled, OntoAnotherFileSystemAtMomentsSpreadOverTheMove)
{
    // Kills spread over a run several times slower would not fit the test's time limit.
    if (address_sanitized)
        GTEST_SKIP() << "the main build kills over the move; here each step is killed at its call instead";
    if (!on_another_file_system("/dev/shm"))
        GTEST_SKIP() << "no second file system at /dev/shm";
    constexpr int moments = 16;
    constexpr int quarters = 4;
    TempDir other(fs::path("/dev/shm"));
    MoveScene scene(other.path(), 1000);
    // How long a whole run takes each way, with a disk of its own speed at each end.
    std::map<fs::path, std::chrono::milliseconds> whole_run_to;
    whole_run_to[scene.other_root] = scene.move_whole(scene.other_root);
    whole_run_to[scene.default_root] = scene.move_whole(scene.default_root);
    for (const auto& [to, took] : whole_run_to)
        ASSERT_GE(took.count(), 1000) << "a move to " << to << " is too quick to be ended at many moments";

    auto root = scene.default_root;
    for (int kill = GetParam(); kill < moments; kill += quarters) {
        const auto& to = scene.other_than(root);
        auto delay = moment_of(whole_run_to[to], kill * 5 % moments, moments);
        SCOPED_TRACE(fmt::format("killed after {} ms of a move to {}", delay.count(), to.string()));
        auto run =
            run_headless_killed_after(delay, {request(1, "move_data_root", {{"target", to.string()}})}, scene.env());
        expect_not_refused(run);
        root = scene.start_and_check();
        if (HasFailure())
            return;
    }
    scene.move_whole(scene.other_than(root));
}

INSTANTIATE_TEST_SUITE_P(, DataRootMoveKilled, testing::Range(0, 4),
                         [](const auto& info) { return "Quarter" + std::to_string(info.param + 1); });

// Kills at each call of one kind in turn, one move at a time from the same place, until a move runs to its end:
// every step the move takes is one the next start can finish or undo.
struct EveryCallCase {
    const char* name;
    bool other_file_system;
    bool from_default;
};

// Names the case in the test's description, in place of its bytes.
void PrintTo(const EveryCallCase& c, std::ostream* out) { *out << c.name; }

class DataRootMoveEveryCall : public testing::TestWithParam<std::tuple<EveryCallCase, std::string>> {};

TEST_P(DataRootMoveEveryCall, EachStepIsFinishedOrUndoneByTheNextStart)
{
    const auto& [param, call] = GetParam();
    if (param.other_file_system && !on_another_file_system("/dev/shm"))
        GTEST_SKIP() << "no second file system at /dev/shm";
    TempDir other(param.other_file_system ? fs::path("/dev/shm") : fs::temp_directory_path());
    MoveScene scene(other.path(), 0);
    const auto from = param.from_default ? scene.default_root : scene.other_root;
    const auto to = scene.other_than(from);
    if (from != scene.default_root)
        scene.move_whole(from);
    SCOPED_TRACE("a move from " + from.string());
    run_killed_at_each_call(call, {request(1, "move_data_root", {{"target", to.string()}})}, scene.env(),
                            [&](const HeadlessRun& run) {
                                expect_not_refused(run);
                                if (scene.start_and_check() != from)
                                    scene.move_whole(from);
                            });
}

INSTANTIATE_TEST_SUITE_P(, DataRootMoveEveryCall,
                         testing::Combine(testing::Values(EveryCallCase{"SameFileSystemAway", false, true},
                                                          EveryCallCase{"SameFileSystemHome", false, false},
                                                          EveryCallCase{"OtherFileSystemAway", true, true},
                                                          EveryCallCase{"OtherFileSystemHome", true, false}),
                                          testing::ValuesIn(file_changing_calls())),
                         [](const auto& info) {
                             auto call = std::get<1>(info.param);
                             return std::get<0>(info.param).name + ("_" + call.substr(call.starts_with('?')));
                         });

} // namespace
} // namespace kestrun::test
