#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>

namespace kestrun::extractor {

// Reads a pipe one line at a time through a fixed buffer; a line may be longer than the buffer, up to
// a limit. The caller keeps one string for every line, so a chatty child costs no memory per line.
class LineReader {
public:
    static constexpr std::size_t buffer_size = 8192;

    // Before each read, `wait` waits for the pipe and says whether to read on; false ends the stream
    // as if the pipe had ended.
    LineReader(int fd, std::size_t max_line, std::function<bool()> wait)
        : m_fd(fd), m_max_line(max_line), m_wait(std::move(wait))
    {
    }

    // The next line with its line feed (the last one may lack it). False at the end of the stream
    // and after a read error, which drops the part of a line read before it. A line of more than
    // `max_line` bytes, its feed included, is given cut to that length, and the rest of it is left
    // unread: a child may write one line without end.
    bool next(std::string& line);
    // Whether the line last given was cut.
    bool cut() const { return m_cut; }

private:
    bool fill();

    int m_fd;
    std::size_t m_max_line;
    std::function<bool()> m_wait;
    std::array<char, buffer_size> m_buffer;
    std::size_t m_start = 0;
    std::size_t m_end = 0;
    bool m_failed = false;
    bool m_cut = false;
};

} // namespace kestrun::extractor
