/*
 * Tests LineReader by writing text into a pipe from a second thread and collecting every line that
 * next() gives, with the reader's cut() and utf8() flags for that line. read_lines is the one path
 * every test takes: it writes in pieces of 1000 bytes, so one line spans several reads. It then
 * calls next() until it returns false at the end of input, and each test compares the collected
 * Line records with the list it expects. The cases cover lines longer than the reader's buffer, a
 * last line without a feed, lines past the limit that are cut and skipped to their end, cuts that
 * must fall between UTF-8 characters, and bytes that are not UTF-8 anywhere in a line.
 */
#include "core/line_reader.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

namespace kestrun {
namespace {

// One line as the reader gave it: the text with its feed if one was kept, cut when the line ran
// past max_line, and utf8 false when any of its bytes, kept or dropped, were not valid UTF-8.
struct Line {
    std::string text;
    bool cut;
    bool utf8;

    // The defaulted comparison lets EXPECT_EQ compare whole vectors of lines.
    bool operator==(const Line&) const = default;
};

// Prints a line for failure messages: the text escaped by gtest, and each flag only when it
// differs from the usual (not cut, UTF-8).
std::ostream& operator<<(std::ostream& out, const Line& line)
{
    return out << "{" << testing::PrintToString(line.text) << (line.cut ? ", cut" : "")
               << (line.utf8 ? "" : ", not UTF-8") << "}";
}

// Writes the text into a new pipe from a thread of its own, in pieces, and gives every line read.
std::vector<Line> read_lines(const std::string& text, std::size_t max_line)
{
    // ends[0] is the read end, given to the reader; ends[1] is the write end, used only by the
    // writer thread.
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    // The writer needs a thread of its own because a pipe holds only a bounded amount; writing
    // everything before reading would block once the text outgrows it. Closing the write end gives
    // the reader end of input, which is what makes next() return false.
    std::thread writer([&] {
        for (std::size_t at = 0; at < text.size(); at += 1000)
            (void)!::write(ends[1], text.data() + at, std::min<std::size_t>(1000, text.size() - at));
        ::close(ends[1]);
    });
    LineReader reader(ends[0], max_line);
    std::vector<Line> lines;
    for (std::string line; reader.next(line);)
        lines.push_back({line, reader.cut(), reader.utf8()});
    // The writer captures text and ends by reference, so it is joined before either goes out of
    // scope.
    writer.join();
    ::close(ends[0]);
    return lines;
}

TEST(LineReader, ReadsLinesLongerThanItsBufferAndALastLineWithoutFeed)
{
    // A line of 3 * buffer_size + 5 bytes spans four fills of the buffer. The limit is its size +
    // 1, so the line with its "\n" fits exactly and is not cut. "\r\n" comes back whole because
    // only "\n" ends a line, and "tail", which has no feed, is given at end of input.
    std::string long_line(3 * LineReader::buffer_size + 5, 'x');
    EXPECT_EQ(
        read_lines("a\r\n\n" + long_line + "\ntail", long_line.size() + 1),
        (std::vector<Line>{
            {"a\r\n", false, true}, {"\n", false, true}, {long_line + "\n", false, true}, {"tail", false, true}}));
}

TEST(LineReader, KeepsTheFirstPartOfALongLineAndReadsOnAfterIt)
{
    // The limit is 2 * buffer_size. limit_line.substr(1) + "\n" is exactly that long and is not
    // cut. limit_line + "\n" is one byte over, so it is cut to limit_line and its feed is lost.
    // limit_line + endless is cut, and its rest is skipped up to the feed before "b". The last
    // line, joined to endless only by "\r" and never ended by a feed, gives one cut line.
    std::string limit_line(2 * LineReader::buffer_size, 'y');
    std::string endless(5 * LineReader::buffer_size, 'z');
    EXPECT_EQ(read_lines("a\n" + limit_line.substr(1) + "\n" + limit_line + "\n" + limit_line + endless + "\nb\n" +
                             limit_line + "\r" + endless,
                         limit_line.size()),
              (std::vector<Line>{{"a\n", false, true},
                                 {limit_line.substr(1) + "\n", false, true},
                                 {limit_line, true, true},
                                 {limit_line, true, true},
                                 {"b\n", false, true},
                                 {limit_line, true, true}}));
}

TEST(LineReader, CutsALongLineBetweenCharacters)
{
    // A limit of 10 bytes ends inside the character that begins at byte 9, 8 or 7, or right after one.
    const std::string characters[] = {"\u00E9", "\u20AC", "\U0001F600"};
    for (const auto& character : characters) {
        for (std::size_t before = 6; before <= 9; ++before) {
            std::string kept(before, 'a');
            // whole tells whether the character ends within the first 10 bytes. For a 3-byte
            // character with before = 7 it ends at byte 10, so it is kept and no 'b' follows; with
            // before = 8 it would end at byte 11, so the line keeps only the eight 'a's rather
            // than part of it.
            auto whole = before + character.size() <= 10;
            auto lines = read_lines(kept + character + "bbbbbbbb\nnext\n", 10);
            // Exactly two lines: the rest of the cut line is skipped up to its feed, and "next\n"
            // follows on its own.
            ASSERT_EQ(lines.size(), 2u) << before;
            EXPECT_EQ(
                lines[0],
                (Line{whole ? kept + character + std::string(10 - before - character.size(), 'b') : kept, true, true}))
                << before;
            EXPECT_EQ(lines[1], (Line{"next\n", false, true}));
        }
    }
}

TEST(LineReader, TellsBytesThatAreNotTextWhereverTheyAre)
{
    std::string limit_line(100, 'y');
    // Not UTF-8: in the part kept, in the part dropped, a character left unfinished at the end.
    EXPECT_EQ(read_lines("ok\nbad \xFF line\n", 100),
              (std::vector<Line>{{"ok\n", false, true}, {"bad \xFF line\n", false, false}}));
    // The byte that is not UTF-8 lies in the dropped part past the 100-byte limit, yet the kept
    // line is still marked as not UTF-8.
    EXPECT_EQ(read_lines(limit_line + "dropped \xFF\n", 100), (std::vector<Line>{{limit_line, true, false}}));
    // A character left unfinished at the end of input counts as not UTF-8 even though no wrong
    // byte follows it.
    EXPECT_EQ(read_lines("ends in \xE2\x82", 100), (std::vector<Line>{{"ends in \xE2\x82", false, false}}));
}

} // namespace
} // namespace kestrun
