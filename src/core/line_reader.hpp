#pragma once

#include "core/text.hpp"

#include <array>
#include <cstddef>
#include <functional>
#include <string>

namespace kestrun {

// Reads a stream one line at a time through a fixed buffer, keeping at most `max_line` bytes of each:
// a line may be longer than the buffer, and a child may write one without end. The caller keeps one
// string for every line, so a long or chatty stream costs no memory per line.
class LineReader {
public:
    static constexpr std::size_t buffer_size = 8192;

    // Before each read, `wait` (when given) waits for the stream and says whether to read on; false
    // ends the stream as if it had ended.
    LineReader(int fd, std::size_t max_line, std::function<bool()> wait = {})
        : m_fd(fd), m_max_line(max_line), m_wait(std::move(wait))
    {
    }

    // The next line with its line feed (the last one may lack it). False at the end of the stream
    // and after a read error, which drops the part of a line read before it. Of a line of more than
    // `max_line` bytes, its feed included, the first part is given, cut at a character boundary, and
    // the rest is read up to its feed and dropped.
    bool next(std::string& line);
    // Whether the line last given was cut.
    bool cut() const { return m_cut; }
    // Whether every byte read so far, dropped parts included, is UTF-8 that ends with a whole
    // character: after a line, whether it and every line before it were text.
    bool utf8() const { return m_check.whole(); }
    // Whether the stream ended in a read error.
    bool failed() const { return m_failed; }

private:
    bool fill();
    // Takes the bytes up to the line's end, or all there are, into the line or, once cut, nowhere;
    // true at the line's end.
    bool take_piece(std::string& line);

    int m_fd;
    std::size_t m_max_line;
    std::function<bool()> m_wait;
    std::array<char, buffer_size> m_buffer;
    std::size_t m_start = 0;
    std::size_t m_end = 0;
    Utf8Check m_check;
    bool m_failed = false;
    bool m_cut = false;
};

} // namespace kestrun
