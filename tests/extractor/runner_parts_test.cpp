#include "extractor/progress_throttle.hpp"
#include "support/game_folder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <regex>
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

// Every exported file under the game's folder, relative to it, with the seconds of a kept folder left out.
std::set<std::string> exported_files(const fs::path& game_folder)
{
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(game_folder))
        if (entry.is_regular_file() && entry.path().parent_path().filename().string().starts_with("exports"))
            found.insert(std::regex_replace(entry.path().lexically_relative(game_folder).string(),
                                            std::regex(R"(exports-kept-\d+(-\d+)?)"), "exports-kept-S"));
    return found;
}

// No re-extraction loses the player's exports: they move into the new data, or beside it when the new data
// brings exports of its own, and exports that could not be moved at all stay in data.old until the next
// extraction moves them on.
TEST(CommitExtraction, ThePlayersExportsOutliveEveryReExtraction)
{
    struct Case {
        const char* name;
        bool new_data_has_exports;
        bool move_fails;
        std::set<std::string> after_first, after_second;
    };
    const Case cases[] = {
        {"moved into the new data", false, false, {"data/exports/mine.txt"}, {"data/exports/mine.txt"}},
        {"the new data brings its own",
         true,
         false,
         {"data/exports/theirs.txt", "exports-kept-S/mine.txt"},
         {"data/exports/theirs.txt", "exports-kept-S/mine.txt", "exports-kept-S/theirs.txt"}},
        {"a failed move", false, true, {"data.old/exports/mine.txt"}, {"data/exports/mine.txt"}},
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
        folder.install();
        pinned.reset();
        EXPECT_TRUE(fs::exists(folder.data_dir() / "extract-info.json"));
        EXPECT_FALSE(fs::exists(folder.data_dir() / "from-before.bin"));
        EXPECT_EQ(exported_files(folder / "games/nr1"), c.after_first);

        folder.install();
        EXPECT_EQ(exported_files(folder / "games/nr1"), c.after_second);
        EXPECT_FALSE(fs::exists(folder / "games/nr1/data.old"));
    }
}

} // namespace
} // namespace kestrun::extractor
