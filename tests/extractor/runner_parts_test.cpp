#include "extractor/line_reader.hpp"
#include "extractor/progress_throttle.hpp"
#include "support/game_folder.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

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

TEST(LineReader, ReadsLinesLongerThanItsBufferAndALastLineWithoutFeed)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::string long_line(3 * LineReader::buffer_size + 5, 'x');
    std::string text = "a\r\n\n" + long_line + "\ntail";
    std::thread writer([&] {
        for (std::size_t at = 0; at < text.size(); at += 1000)
            (void)!::write(ends[1], text.data() + at, std::min<std::size_t>(1000, text.size() - at));
        ::close(ends[1]);
    });
    LineReader reader(ends[0], [] { return true; });
    std::vector<std::string> lines;
    for (std::string line; reader.next(line);)
        lines.push_back(line);
    writer.join();
    ::close(ends[0]);
    EXPECT_EQ(lines, (std::vector<std::string>{"a\r\n", "\n", long_line + "\n", "tail"}));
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

} // namespace
} // namespace kestrun::extractor
