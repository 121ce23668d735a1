#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>

namespace kestrun::extractor {

// Reads a pipe one line at a time through a fixed buffer; a line may be longer than the buffer.
// The caller keeps one string for every line, so a chatty child costs no memory per line.
class LineReader {
public:
    static constexpr std::size_t buffer_size = 8192;

    // Before each read, `wait` waits for the pipe and says whether to read on; false ends the stream
    // as if the pipe had ended.
    LineReader(int fd, std::function<bool()> wait) : m_fd(fd), m_wait(std::move(wait)) {}

    // The next line with its line feed (the last one may lack it). False at the end of the stream
    // and after a read error, which drops the part of a line read before it.
    bool next(std::string& line);

private:
    bool fill();

    int m_fd;
    std::function<bool()> m_wait;
    std::array<char, buffer_size> m_buffer;
    std::size_t m_start = 0;
    std::size_t m_end = 0;
    bool m_failed = false;
};

} // namespace kestrun::extractor
