#include "core/files.hpp"
#include "extractor/progress_throttle.hpp"
#include "support/game_folder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <set>

namespace kestrun::extractor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ProgressThrottle, LetsThroughStageChangesCompletedCountsAndOnePer80ms)
{
    struct Step {
        ProgressStage stage;
        std::uint64_t done;
        std::chrono::milliseconds at;
        bool forwarded;
    };
    const Step steps[] = {
        {ProgressStage::Copy, 1, 0ms, true},       // the first of the job
        {ProgressStage::Copy, 2, 10ms, false},     // too soon
        {ProgressStage::Copy, 3, 79ms, false},     // still too soon
        {ProgressStage::Copy, 10, 81ms, true},     // completes its count
        {ProgressStage::Copy, 4, 100ms, false},    // too soon after that one
        {ProgressStage::Copy, 5, 161ms, true},     // 80 ms on
        {ProgressStage::Prepare, 1, 162ms, true},  // another stage
        {ProgressStage::Prepare, 2, 150ms, false}, // a reading before the last counts as too soon
    };
    ProgressThrottle throttle;
    auto start = ProgressThrottle::Clock::now();
    for (const auto& step : steps)
        EXPECT_EQ(throttle.pass({step.stage, step.done, 10, ""}, start + step.at), step.forwarded) << step.at.count();
}

TEST(CommitExtraction, ASuccessfulExtractionReplacesTheDataAndLeavesNoOldCopy)
{
    test::GameFolder folder;
    test::write_text(folder.data_dir() / "from-before.bin", "old");
    test::write_text(folder / "games/nr1/data.old/older.bin", "older");
    folder.install();
    EXPECT_FALSE(fs::exists(folder.data_dir() / "from-before.bin"));
    EXPECT_TRUE(fs::exists(folder.data_dir() / "toc.bin"));
    EXPECT_FALSE(fs::exists(folder / "games/nr1/data.old"));
    EXPECT_FALSE(fs::exists(folder / "games/nr1/data.staging"));
}

// What a commit leaves in the staging folder until its last rename: the sign that it was cut short.
constexpr const char* commit_mark = ".commit-under-way";

// A commit that a launcher ended between its two renames left the old data as data.old beside a whole staged
// extraction that holds the commit's mark, and no data: the old data comes back before anything reads the data or
// clears the staging folder. Without the mark, data.old is an old copy that some earlier kill left, and the game
// stays as it is: a whole extraction beside it is one killed before its commit began.
TEST(CommitExtraction, OnlyACommitMarkedAsCutGetsItsOldDataBack)
{
    struct Case {
        const char* name;
        bool staged;
        bool marked;
        bool restored;
    };
    const Case cases[] = {
        {"cut between the renames", true, true, true},
        {"killed before its commit", true, false, false},
        {"a kept copy after an uninstall", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::GameFolder folder;
        folder.install();
        test::write_text(folder.data_dir() / "old.bin", "old");
        auto game = folder / "games/nr1";
        if (c.staged) {
            ASSERT_TRUE(copy_dir_all(folder.data_dir(), game / "data.staging"));
        }
        if (c.marked)
            test::write_text(game / "data.staging" / commit_mark, "");
        fs::rename(folder.data_dir(), game / "data.old");

        auto run = test::run_headless({test::request(1, "game_status", {{"game", "nr1"}})}, folder.env());
        EXPECT_EQ(run.ok(1)["installed"], c.restored);
        EXPECT_EQ(fs::exists(folder.data_dir() / "old.bin"), c.restored);
        EXPECT_FALSE(fs::exists(folder.data_dir() / commit_mark));
        EXPECT_FALSE(fs::exists(game / "data.staging" / commit_mark));
        EXPECT_EQ(fs::exists(game / "data.old"), !c.restored);
    }
}

// Within a run, the next job of the game puts the old data back before it looks for it: here the extractor of
// the first verify leaves what a cut commit leaves.
TEST(CommitExtraction, ACommitCutShortIsUndoneAtTheNextJobOfTheGame)
{
    test::GameFolder folder;
    test::make_script_build(folder / "build",
                            R"(case "$1" in
extract) printf '%s' '{"disc":"X","data_format":1,"extractor_version":"1","ntsc_only":false,"files":0,"bytes":0}' > "$5/extract-info.json" ;;
verify) mv "$3" "$3.old" && mkdir "$3.staging" && cp "$3.old/extract-info.json" "$3.staging/" && : > "$3.staging/.commit-under-way" ;;
esac)");
    folder.choose_build(folder / "build");
    folder.install();
    json::Json finished{{"await", "extractor://finished"}};
    auto run = test::run_headless({test::request(1, "start_verify", {{"game", "nr1"}}), finished,
                                   test::request(2, "start_verify", {{"game", "nr1"}}), finished},
                                  folder.env());
    run.ok(1);
    run.ok(2);
    EXPECT_EQ(run.events("extractor://finished").size(), 2u);
}

// Makes a folder immutable, so that not even root may rename it, until the guard goes; the folder is
// held open, so the flag is cleared wherever it has moved meanwhile.
class Immutable {
public:
    explicit Immutable(const fs::path& folder) : m_folder(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        m_set = change(true);
    }
    ~Immutable()
    {
        if (m_set)
            change(false);
        if (m_folder >= 0)
            ::close(m_folder);
    }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;

    bool set() const { return m_set; }

private:
    bool change(bool on)
    {
        int flags = 0;
        if (m_folder < 0 || ::ioctl(m_folder, FS_IOC_GETFLAGS, &flags) != 0)
            return false;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        return ::ioctl(m_folder, FS_IOC_SETFLAGS, &flags) == 0;
    }

    int m_folder;
    bool m_set = false;
};

// Every exported file under the game's folder, relative to it, each kept folder named by its place in the order
// of their names (exports-kept-1, exports-kept-2, ...), so that two kept folders never pass for one.
std::set<std::string> exported_files(const fs::path& game_folder)
{
    std::set<std::string> kept;
    for (const auto& entry : fs::directory_iterator(game_folder))
        if (entry.path().filename().string().starts_with("exports-kept-"))
            kept.insert(entry.path().filename().string());
    std::map<std::string, std::string> numbered;
    for (const auto& name : kept)
        numbered[name] = "exports-kept-" + std::to_string(numbered.size() + 1);
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(game_folder)) {
        auto relative = entry.path().lexically_relative(game_folder);
        auto top = relative.begin()->string();
        bool exported = numbered.contains(top) ||
                        (++relative.begin() != relative.end() && (++relative.begin())->string() == "exports");
        if (!entry.is_regular_file() || !exported)
            continue;
        auto shown =
            numbered.contains(top) ? fs::path(numbered[top]) / fs::path(relative).lexically_relative(top) : relative;
        found.insert(shown.string());
    }
    return found;
}

// No re-extraction loses the player's exports: they move into the new data, or beside it when the new data
// brings exports of its own that differ from them, and exports that could not be moved at all stay in
// data.old, the player is told, and the next extraction moves them on. A build's own exports that come back
// unchanged are kept nowhere but in the new data.
TEST(CommitExtraction, ThePlayersExportsOutliveEveryReExtraction)
{
    struct Case {
        const char* name;
        bool new_data_has_exports;
        bool move_fails;
        // A file the player writes into the data's exports between the two extractions, with its text.
        std::optional<std::pair<std::string, std::string>> changed_between;
        std::set<std::string> after_first, after_second;
    };
    const Case cases[] = {
        {"moved into the new data", false, false, std::nullopt, {"data/exports/mine.txt"}, {"data/exports/mine.txt"}},
        {"the new data brings its own",
         true,
         false,
         std::nullopt,
         {"data/exports/theirs.txt", "exports-kept-1/mine.txt"},
         {"data/exports/theirs.txt", "exports-kept-1/mine.txt"}},
        {"the player changed the build's own",
         true,
         false,
         std::pair{"theirs.txt", "changed"},
         {"data/exports/theirs.txt", "exports-kept-1/mine.txt"},
         {"data/exports/theirs.txt", "exports-kept-1/mine.txt", "exports-kept-2/theirs.txt"}},
        {"the player exported beside the build's own",
         true,
         false,
         std::pair{"more/mine.txt", "more"},
         {"data/exports/theirs.txt", "exports-kept-1/mine.txt"},
         {"data/exports/theirs.txt", "exports-kept-1/mine.txt", "exports-kept-2/more/mine.txt",
          "exports-kept-2/theirs.txt"}},
        {"a failed move", false, true, std::nullopt, {"data.old/exports/mine.txt"}, {"data/exports/mine.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::GameFolder folder;
        test::write_text(folder.data_dir() / "from-before.bin", "old");
        test::write_text(folder.data_dir() / "exports/mine.txt", "mine");
        if (c.new_data_has_exports) {
            test::make_script_build(
                folder / "build",
                "mkdir -p \"$5/exports\" && echo theirs > \"$5/exports/theirs.txt\"\n"
                R"(printf '%s' '{"disc":"X","data_format":1,"extractor_version":"1","ntsc_only":false,"files":0,)"
                R"("bytes":0}' > "$5/extract-info.json")");
            folder.choose_build(folder / "build");
        }
        std::optional<Immutable> pinned;
        if (c.move_fails) {
            pinned.emplace(folder.data_dir() / "exports");
            if (!pinned->set())
                GTEST_SKIP() << "this file system or user cannot make a folder immutable";
        }
        std::string message;
        folder.install(&message);
        pinned.reset();
        EXPECT_TRUE(fs::exists(folder.data_dir() / "extract-info.json"));
        EXPECT_FALSE(fs::exists(folder.data_dir() / "from-before.bin"));
        EXPECT_EQ(exported_files(folder / "games/nr1"), c.after_first);
        EXPECT_EQ(message, c.move_fails
                               ? "Extraction complete. Your exports could not be moved and stay in " +
                                     (folder / "games/nr1/data.old/exports").string() + ": Operation not permitted"
                               : "Extraction complete.");

        if (c.changed_between)
            test::write_text(folder.data_dir() / "exports" / c.changed_between->first, c.changed_between->second);
        folder.install();
        EXPECT_EQ(exported_files(folder / "games/nr1"), c.after_second);
        EXPECT_FALSE(fs::exists(folder / "games/nr1/data.old"));
    }
}

} // namespace
} // namespace kestrun::extractor
