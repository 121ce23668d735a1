// A move of the data folder ended by SIGKILL at many moments, then a new start: what the player sees is the old
// data folder whole or the new one whole, each time, and the next move works. So too when the old folder is away and
// the next start cannot settle the move, and when a sandbox gives every run the same pid.

#include "core/child_process.hpp"
#include "core/files.hpp"
#include "core/line_reader.hpp"
#include "support/headless.hpp"
#include "support/mock_build.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>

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
            auto path = entry.path().lexically_relative(root).string();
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

constexpr const char* chosen_build = "versions/official/nr1-1.0";

// A player's data folder: the chosen build of nr1, its installed game data, logs and settings.
Tree write_player_data(const fs::path& root)
{
    copy_mock_build(root / chosen_build);
    write_text(root / "games/nr1/data/extract-info.json",
               R"({"disc":"VQXA_401.17","data_format":1,"extractor_version":"0.1.0","ntsc_only":true,)"
               R"("files":2,"bytes":3})");
    fs::create_symlink("toc.bin", root / "games/nr1/data/toc-link");
    write_text(root / "logs/extract-nr1-1.log", "log");
    write_text(root / "settings/launcher.json",
               R"({"active_versions":{"nr1":{"source":"official","id":"nr1-1.0"}},"ntsc_only":true})");
    return tree_of(root);
}

// Files numbered from first up to end in each area of the build's assets and of the game data, as a real build and
// disc have thousands. Every file says where it belongs, so a part of one cannot pass for the whole.
void write_bulk_files(const fs::path& root, int first, int end)
{
    for (const auto& folder : {root / chosen_build / "assets", root / "games/nr1/data"})
        for (int area = 0; area < 10; ++area)
            for (int file = first; file < end; ++file) {
                auto path = folder / fmt::format("area{}", area) / fmt::format("file{:04}.bin", file);
                write_text(path, path.string() + std::string(file % 7 == 0 ? 16384 : 64, '.'));
            }
}

// The two places the data moves between, and what it holds.
struct MoveScene {
    TempDir home;
    fs::path default_root = home / "xdg/kestrun";
    fs::path other_root;
    Tree data;

    explicit MoveScene(const fs::path& other_parent)
        : other_root(other_parent / "kestrun"), data(write_player_data(default_root))
    {
    }

    Env env() const { return {{"XDG_DATA_HOME", (home / "xdg").string()}, {"HOME", home.path().string()}}; }
    const fs::path& other_than(const fs::path& root) const { return root == default_root ? other_root : default_root; }

    // Starts the launcher as the player would after a kill, and checks what it shows: the data folder it uses and
    // the data in it are whole. Gives that folder.
    fs::path start_and_check() const { return check_start(run_headless(start_requests(), env())); }

    // What a start is asked, to show what the player would see.
    static std::vector<json::Json> start_requests()
    {
        return {request(1, "get_snapshot"), request(2, "game_status", {{"game", "nr1"}})};
    }

    // Checks what a start that was asked start_requests() showed, as start_and_check does.
    fs::path check_start(const HeadlessRun& run) const
    {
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
    MoveScene scene(other.path());
    // How long a whole run takes each way, with a disk of its own speed at each end. The data grows until a move
    // each way lasts long enough to be ended at many moments: 250 files an area at first, twice as many each time
    // after, so that a fast disk gets more files and a busy one fewer.
    std::map<fs::path, std::chrono::milliseconds> whole_run_to;
    constexpr auto long_enough = std::chrono::milliseconds(500);
    for (int files = 0, more = 250; files < 8000; files += more, more = files) {
        write_bulk_files(scene.default_root, files, files + more);
        scene.data = tree_of(scene.default_root);
        whole_run_to[scene.other_root] = scene.move_whole(scene.other_root);
        whole_run_to[scene.default_root] = scene.move_whole(scene.default_root);
        if (HasFailure() || std::min(whole_run_to[scene.other_root], whole_run_to[scene.default_root]) >= long_enough)
            break;
    }
    for (const auto& [to, took] : whole_run_to)
        ASSERT_GE(took, long_enough) << "a move to " << to << " is too quick to be ended at many moments";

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
    MoveScene scene(other.path());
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

// The folder location.json names, or none when it names none.
std::optional<fs::path> location_of(const fs::path& default_root)
{
    auto file = default_root / "location.json";
    if (!fs::exists(file))
        return std::nullopt;
    return fs::path(json::Json::parse(read_text(file))["data_root"].get<std::string>());
}

bool holds_moved_folders(const fs::path& root)
{
    return std::all_of(std::begin(moved_folders), std::end(moved_folders),
                       [&](auto name) { return fs::exists(root / name); });
}

// The start said on standard error that it could not settle the move, and why.
void expect_not_settled(const HeadlessRun& run, const fs::path& from, const fs::path& to, const std::string& error)
{
    auto notice = fmt::format(
        "[kestrun-launcher] cannot settle the move of the data folder from {} to {} that ended half-way: {}\n",
        from.string(), to.string(), error);
    EXPECT_NE(run.stderr_text.find(notice), std::string::npos) << run.stderr_text;
}

// How a test's two disks are made: folders of one file system, between which a move renames, or file systems of
// their own, between which it copies.
enum class Disks { Folders, Mounts };

// Whether this process has a mount namespace of its own, so that the disks it mounts are seen by its children alone
// and go with it. It takes root.
bool own_mount_namespace()
{
    static const bool own =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return own;
}

// The player's data on an old disk that location.json names, on its way to a new disk; the old disk can be
// unplugged and plugged back in. As folders, unplugging renames the old data folder away. As mounts, each disk is a
// tmpfs of its own, and unplugging moves the old disk's mount onto a shelf: its files stay as they were, and what is
// left at its place is the empty folder it was mounted on, as a USB disk that is not plugged in leaves it.
struct DiskScene {
    TempDir home;
    Disks disks;
    fs::path default_root = home / "xdg/kestrun";
    fs::path old_disk = home / "old-disk";
    fs::path old_root = old_disk / "kestrun";
    fs::path new_disk = home / "new-disk";
    fs::path new_root = new_disk / "kestrun";
    fs::path shelf = home / "shelf";
    fs::path unplugged;
    Tree data;

    explicit DiskScene(Disks disks = Disks::Folders)
        : disks(disks), unplugged(disks == Disks::Folders ? home / "unplugged" : shelf / "kestrun"),
          data(write_player_data(default_root))
    {
        if (disks == Disks::Mounts) {
            for (const auto& disk : {old_disk, new_disk}) {
                fs::create_directories(disk);
                EXPECT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64m"), 0) << os_error_text(errno);
            }
            fs::create_directories(shelf);
        }
        EXPECT_EQ(
            run_headless({request(1, "move_data_root", {{"target", old_root.string()}})}, env()).ok(1)["data_root"],
            old_root.string());
    }

    ~DiskScene()
    {
        if (disks == Disks::Mounts)
            for (const auto& disk : {old_disk, new_disk, shelf})
                ::umount2(disk.c_str(), MNT_DETACH);
    }

    DiskScene(const DiskScene&) = delete;
    DiskScene& operator=(const DiskScene&) = delete;

    Env env() const { return {{"XDG_DATA_HOME", (home / "xdg").string()}, {"HOME", home.path().string()}}; }
    void unplug() const
    {
        if (disks == Disks::Folders)
            fs::rename(old_root, unplugged);
        else
            EXPECT_EQ(::mount(old_disk.c_str(), shelf.c_str(), nullptr, MS_MOVE, nullptr), 0) << os_error_text(errno);
    }
    void plug_back() const
    {
        if (disks == Disks::Folders)
            fs::rename(unplugged, old_root);
        else
            EXPECT_EQ(::mount(shelf.c_str(), old_disk.c_str(), nullptr, MS_MOVE, nullptr), 0) << os_error_text(errno);
    }

    // A start as the player would make one: gives what it printed.
    HeadlessRun start(const std::vector<json::Json>& input = {request(1, "get_snapshot")}) const
    {
        return run_headless(input, env());
    }

    // Every file and link of the player's data is still somewhere, as it was written: nothing was removed.
    void expect_nothing_lost() const
    {
        const Tree places[] = {tree_of(old_root), tree_of(new_root), tree_of(unplugged)};
        for (const auto& [path, content] : data)
            EXPECT_TRUE(content == "folder" || std::any_of(std::begin(places), std::end(places),
                                                           [&](const Tree& tree) {
                                                               auto it = tree.find(path);
                                                               return it != tree.end() && it->second == content;
                                                           }))
                << "lost: " << path;
    }

    // The start's data folder holds all the data, and no other place holds any of the move's folders or work.
    void expect_whole_in(const fs::path& root) const
    {
        auto run = start();
        EXPECT_EQ(run.ok(1)["data_root"], root.string());
        EXPECT_EQ(run.ok(1)["settings"]["ntsc_only"], true);
        expect_same_tree(tree_of(root), data, root);
        for (const auto& place : {default_root, old_root, new_root, unplugged}) {
            if (place != root)
                expect_same_tree(tree_of(place), {}, place);
            EXPECT_EQ(hidden_entries(place), std::set<std::string>{}) << place;
        }
    }
};

// The move to the new disk killed at each call of the kind in turn, each time in a scene made afresh, until a kill
// leaves the move where `reached` says.
std::unique_ptr<DiskScene> move_killed_where(const std::string& call,
                                             const std::function<bool(const DiskScene&)>& reached,
                                             Disks disks = Disks::Folders)
{
    for (std::size_t nth = 1; !testing::Test::HasFailure(); ++nth) {
        auto scene = std::make_unique<DiskScene>(disks);
        auto run = run_headless_killed_at_call(
            call, nth, {request(1, "move_data_root", {{"target", scene->new_root.string()}})}, scene->env());
        if (run.exit_status != -1)
            break;
        if (reached(*scene))
            return scene;
    }
    ADD_FAILURE() << "no kill at a call of " << call << " left the move there";
    return nullptr;
}

// A driver asked one request at a time, so that a test can change the files between two of them: what the player
// does while the launcher runs. Started as it is, or by a program that runs it, given its arguments.
class Conversation {
public:
    explicit Conversation(const Env& env, const fs::path& program = headless_path,
                          const std::vector<std::string>& arguments = {})
    {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        UniqueFd read_end(ends[0]);
        m_input = UniqueFd(ends[1]);
        ChildSpec spec;
        spec.program = program;
        spec.arguments = arguments;
        spec.environment = env;
        spec.environment.insert_or_assign("KESTRUN_DATA_ROOT", std::nullopt);
        spec.stdin_fd = read_end.get();
        spec.stdout_to = ChildOutput::pipe();
        auto driver = ChildProcess::spawn(spec);
        EXPECT_TRUE(driver.ok()) << driver.error();
        if (driver) {
            m_output = driver->take_stdout();
            m_driver = std::move(*driver);
        }
        m_lines.emplace(m_output.get(), 1 << 20, [this] {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - std::chrono::steady_clock::now());
            pollfd answer{m_output.get(), POLLIN, 0};
            return left.count() > 0 && ::poll(&answer, 1, static_cast<int>(left.count())) == 1;
        });
    }

    ~Conversation() { (void)finish(); }

    void send(const json::Json& request) { EXPECT_TRUE(write_all(m_input.get(), request.dump() + "\n").ok()); }

    // Sends the request and gives its answer line; none, and the test fails, when it has not come within a minute.
    json::Json ask(const json::Json& request)
    {
        send(request);
        m_deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (std::string line; m_lines->next(line);)
            if (auto value = json::Json::parse(line, nullptr, false);
                value.contains("id") && value["id"] == request["id"])
                return value;
        ADD_FAILURE() << "no answer to " << request.dump();
        return nullptr;
    }

    // Ends the driver's input and waits, up to a minute, for it to end: the lines it wrote after the last answer
    // asked for, and its exit status (-1 after a signal).
    HeadlessRun finish()
    {
        HeadlessRun run;
        if (!m_driver)
            return run;
        m_input.reset();
        m_deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (std::string line; m_lines->next(line);)
            if (auto value = json::Json::parse(line, nullptr, false); !value.is_discarded())
                run.lines.push_back(std::move(value));
        if (std::chrono::steady_clock::now() >= m_deadline) {
            ADD_FAILURE() << "the driver did not end within a minute";
            m_driver->kill();
        }
        auto status = m_driver->wait();
        run.exit_status = status && status->code ? *status->code : -1;
        m_driver.reset();
        return run;
    }

private:
    UniqueFd m_input;
    UniqueFd m_output;
    std::optional<ChildProcess> m_driver;
    std::chrono::steady_clock::time_point m_deadline;
    std::optional<LineReader> m_lines;
};

// A kill leaves a move for the next start to settle, and then the old disk is away: the folders cannot go back, and a
// finished move cannot take the old ones away. The set-up step goes on in the folder location.json names and makes
// nothing in the old place while it is away. Neither that nor what the player does meanwhile may cost any data once
// the old disk is back.
struct UnsettledCase {
    const char* name;
    // Whether the kill came once location.json named the new folder (at the commit), or before (as it was written).
    bool location_moved;
    // What the player does while the old disk is away, and the folder that holds the data once it is back (none
    // when the case ends with the old disk away).
    std::function<fs::path(const DiskScene&)> meanwhile;
};

void PrintTo(const UnsettledCase& c, std::ostream* out) { *out << c.name; }

const UnsettledCase unsettled_cases[] = {
    {"KilledBeforeLocationJsonNamedTheNewFolder", false,
     [](const DiskScene& scene) {
         expect_not_settled(scene.start(), scene.old_root, scene.new_root, "No such file or directory");
         scene.expect_nothing_lost();
         EXPECT_FALSE(fs::exists(fs::symlink_status(scene.old_root)));
         // Once the old disk is back, the folders go back.
         scene.plug_back();
         return scene.old_root;
     }},
    {"KilledBeforeLocationJsonNamedTheNewFolderAndASettingChangedMeanwhile", false,
     [](const DiskScene& scene) {
         // A settings folder saved in the old place would stand in the way of the old one: the save is refused.
         auto run = scene.start({request(1, "set_minimize_while_playing", {{"value", true}})});
         EXPECT_EQ(run.err(1), "Could not save settings: No such file or directory");
         expect_not_settled(run, scene.old_root, scene.new_root, "No such file or directory");
         EXPECT_FALSE(fs::exists(fs::symlink_status(scene.old_root)));
         scene.expect_nothing_lost();
         // Once the old disk is back, the folders go back as they would have.
         scene.plug_back();
         return scene.old_root;
     }},
    {"KilledOnceLocationJsonNamedTheNewFolder", true,
     [](const DiskScene& scene) {
         for (int start = 0; start < 2; ++start) {
             auto run = scene.start();
             expect_not_settled(run, scene.old_root, scene.new_root, "No such file or directory");
             EXPECT_EQ(run.ok(1)["data_root"], scene.new_root.string());
             expect_same_tree(tree_of(scene.new_root), scene.data, scene.new_root);
         }
         // The move is finished in the new folder, which location.json names; once the old disk is back its record
         // goes.
         scene.plug_back();
         return scene.new_root;
     }},
    {"KilledOnceLocationJsonNamedTheNewFolderAndTheOldDiskBackBeforeAMoveToAThirdFolder", true,
     [](const DiskScene& scene) {
         auto third = scene.home / "third-disk/kestrun";
         Conversation launcher(scene.env());
         EXPECT_EQ(launcher.ask(request(1, "get_snapshot"))["ok"]["data_root"], scene.new_root.string());
         scene.plug_back();
         // The launcher works in the new folder: the old move is not undone under it, its data moves on.
         EXPECT_EQ(launcher.ask(request(2, "move_data_root", {{"target", third.string()}}))["ok"]["data_root"],
                   third.string());
         EXPECT_EQ(launcher.finish().exit_status, 0);
         return third;
     }},
    {"KilledOnceLocationJsonNamedTheNewFolderAndAMoveToAThirdFolderMeanwhile", true,
     [](const DiskScene& scene) {
         auto third = scene.home / "third-disk/kestrun";
         EXPECT_EQ(scene.start({request(1, "move_data_root", {{"target", third.string()}})}).ok(1)["data_root"],
                   third.string());
         scene.plug_back();
         // The old move was finished in the new folder, whose data moved on: location.json names the third folder.
         return third;
     }},
};

class DataRootMoveUnsettled : public testing::TestWithParam<UnsettledCase> {};

TEST_P(DataRootMoveUnsettled, ASettleThatFailsCostsNoDataAndUndoesOnlyWhatTheMoveDid)
{
    const auto& c = GetParam();
    auto scene = move_killed_where(c.location_moved ? "mkdir" : "write", [&](const DiskScene& scene) {
        return holds_moved_folders(scene.new_root) &&
               location_of(scene.default_root) == (c.location_moved ? scene.new_root : scene.old_root);
    });
    if (!scene)
        return;
    scene->unplug();
    if (auto home = c.meanwhile(*scene); !home.empty())
        scene->expect_whole_in(home);
}

INSTANTIATE_TEST_SUITE_P(, DataRootMoveUnsettled, testing::ValuesIn(unsettled_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A move onto a disk of its own copies each folder, and the old folders stay until the move is finished. A kill leaves
// them beside their whole copies, and then the old disk is unplugged (a USB disk the player took away) before the next
// start. That start keeps the only copy within reach and makes nothing where the old folder belongs; once the disk is
// back, a start settles the move with nothing lost.
struct AwayCase {
    const char* name;
    // Where the move was killed: at the commit, once location.json named the copies, or as location.json was written.
    const char* call;
    bool location_moved;
    // What a start shows while the old disk is away, and the folder that holds the data once it is back.
    std::function<fs::path(DiskScene&)> while_away;
};

void PrintTo(const AwayCase& c, std::ostream* out) { *out << c.name; }

const AwayCase away_cases[] = {
    {"KilledOnceLocationJsonNamedTheCopies", "mkdir", true,
     [](DiskScene& scene) {
         // The record proves the copies whole and location.json names them: the move is finished, and what the
         // player does meanwhile is kept there. Only the removal of the old folders waits for the disk.
         auto run = scene.start({request(1, "set_minimize_while_playing", {{"value", true}}),
                                 request(2, "game_status", {{"game", "nr1"}}),
                                 request(3, "move_data_root", {{"target", scene.old_root.string()}})});
         expect_not_settled(run, scene.old_root, scene.new_root, "No such file or directory");
         // The old folder is still the record's: a move back there would make it under the mount point.
         EXPECT_EQ(run.err(3), "Moving failed: No such file or directory");
         EXPECT_EQ(run.ok(1)["data_root"], scene.new_root.string());
         EXPECT_EQ(run.ok(1)["settings"]["ntsc_only"], true);
         EXPECT_EQ(run.ok(2)["installed"], true);
         EXPECT_EQ(location_of(scene.default_root), scene.new_root);
         scene.data["settings/launcher.json"] = read_text(scene.new_root / "settings/launcher.json");
         expect_same_tree(tree_of(scene.new_root), scene.data, scene.new_root);
         return scene.new_root;
     }},
    {"KilledBeforeLocationJsonNamedTheCopies", "write", false,
     [](DiskScene& scene) {
         // location.json still names the old folder: the move waits for it to go back, the copies stay, and the
         // start shows no data rather than an empty layout under the disk's mount point.
         auto third = scene.home / "third-disk/kestrun";
         auto run = scene.start({request(1, "get_snapshot"), request(2, "game_status", {{"game", "nr1"}}),
                                 request(3, "move_data_root", {{"target", third.string()}}),
                                 request(4, "set_ntsc_only", {{"value", false}})});
         expect_not_settled(run, scene.old_root, scene.new_root, "No such file or directory");
         // The data folder is away, so none of its data can move on, nor a setting be saved under the mount point.
         EXPECT_EQ(run.err(3), "Moving failed: No such file or directory");
         EXPECT_EQ(run.err(4), "Could not save settings: No such file or directory");
         EXPECT_FALSE(fs::exists(third));
         EXPECT_EQ(run.ok(1)["data_root"], scene.old_root.string());
         EXPECT_EQ(run.ok(2)["installed"], false);
         EXPECT_EQ(location_of(scene.default_root), scene.old_root);
         expect_same_tree(tree_of(scene.new_root), scene.data, scene.new_root);
         return scene.old_root;
     }},
};

class DataRootMoveOffADiskThatIsAway : public testing::TestWithParam<AwayCase> {};

TEST_P(DataRootMoveOffADiskThatIsAway, KeepsTheOnlyCopyWithinReachAndMakesNothingInTheOldPlace)
{
    if (!own_mount_namespace())
        GTEST_SKIP() << "no mount namespace of our own (" << os_error_text(errno) << "): run as root to mount disks";
    const auto& c = GetParam();
    auto scene = move_killed_where(
        c.call,
        [&](const DiskScene& scene) {
            return holds_moved_folders(scene.new_root) &&
                   location_of(scene.default_root) == (c.location_moved ? scene.new_root : scene.old_root);
        },
        Disks::Mounts);
    if (!scene)
        return;
    // The move copied: the old folders are still there.
    ASSERT_EQ(tree_of(scene->old_root), scene->data);
    scene->unplug();
    // A second start finds what the first left while the disk is still away.
    fs::path home;
    for (int start = 0; start < 2; ++start) {
        home = c.while_away(*scene);
        EXPECT_TRUE(fs::is_empty(scene->old_disk)) << "made under the old disk's mount point";
    }
    scene->plug_back();
    scene->expect_nothing_lost();
    scene->expect_whole_in(home);
}

INSTANTIATE_TEST_SUITE_P(, DataRootMoveOffADiskThatIsAway, testing::ValuesIn(away_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// kestrun-headless as the first process of a pid namespace of its own, as a sandbox starts programs: every run has
// pid 1. With a call, strace follows it into the namespace (it is the child of unshare there) and kills it as it
// enters its nth call of that kind.
HeadlessRun run_sandboxed(const std::vector<json::Json>& input, const Env& env, const std::string& call = {},
                          std::size_t nth = 0)
{
    std::vector<std::string> arguments = {"--pid", "--kill-child", headless_path};
    fs::path program = "/usr/bin/unshare";
    auto environment = env;
    if (!call.empty()) {
        arguments.insert(arguments.begin(), {"-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call, "-e",
                                             fmt::format("inject={}:signal=KILL:when={}", call, nth), program});
        program = "/usr/bin/strace";
        // LeakSanitizer cannot look into a traced process.
        const char* asan_options = std::getenv("ASAN_OPTIONS");
        environment.insert_or_assign("ASAN_OPTIONS", std::string(asan_options ? asan_options : "") + ":detect_leaks=0");
    }
    Conversation driver(environment, program, arguments);
    for (const auto& line : input)
        driver.send(line);
    auto run = driver.finish();
    // unshare ends in failure of its own when the driver was killed, so only a run that nothing kills is checked.
    if (call.empty()) {
        EXPECT_EQ(run.exit_status, 0);
    }
    return run;
}

// A sandbox gives the launcher the same pid on every run: a move killed in one run is still settled by the next,
// and a move to a third folder afterwards works, at every moment a kill can come.
TEST(DataRootMoveSandboxed, AMoveKilledInARunWithTheSamePidIsSettledByTheNext)
{
    TempDir other;
    MoveScene scene(other.path());
    auto third = scene.home / "third/kestrun";
    auto move_to = [&](const fs::path& to) {
        return std::vector{request(1, "move_data_root", {{"target", to.string()}})};
    };
    for (std::size_t nth = 1; !HasFailure(); ++nth) {
        SCOPED_TRACE(fmt::format("killed at rename {}", nth));
        auto killed = run_sandboxed(move_to(scene.other_root), scene.env(), "rename", nth);
        expect_not_refused(killed);
        scene.check_start(run_sandboxed(MoveScene::start_requests(), scene.env()));
        EXPECT_EQ(run_sandboxed(move_to(third), scene.env()).ok(1)["data_root"], third.string());
        EXPECT_EQ(run_sandboxed(move_to(scene.default_root), scene.env()).ok(1)["data_root"],
                  scene.default_root.string());
        // A run that answered was not killed: the move ran to its end.
        if (!killed.lines.empty())
            break;
    }
    EXPECT_EQ(scene.start_and_check(), scene.default_root);
}

} // namespace
} // namespace kestrun::test
