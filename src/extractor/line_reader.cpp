/*
 * Splits a pipe's bytes into lines. `next` copies from the buffer up to a line feed or the length
 * limit, and calls `fill` whenever the buffer is used up. `fill` asks the wait callback first and
 * records a read error, so that `next` can tell it apart from an end.
 */
#include "extractor/line_reader.hpp"

#include "core/pipe_text.hpp"

#include <cstring>

namespace kestrun::extractor {

bool LineReader::fill()
{
    m_start = 0;
    m_end = 0;
    if (!m_wait())
        return false;
    auto count = read_some(m_fd, m_buffer.data(), m_buffer.size());
    m_failed = count < 0;
    m_end = count > 0 ? static_cast<std::size_t>(count) : 0;
    return count > 0;
}

bool LineReader::next(std::string& line)
{
    line.clear();
    m_cut = false;
    while (true) {
        if (m_start == m_end && !fill())
            return !m_failed && !line.empty();
        const char* begin = m_buffer.data() + m_start;
        std::size_t available = m_end - m_start;
        const void* feed = std::memchr(begin, '\n', available);
        std::size_t taken = feed ? static_cast<const char*>(feed) - begin + 1 : available;
        // Takes only the room left under the limit; with max_line 10 and 7 bytes held, 3 are taken
        // and the line is marked cut.
        if (taken > m_max_line - line.size()) {
            taken = m_max_line - line.size();
            m_cut = true;
        }
        line.append(begin, taken);
        m_start += taken;
        if (feed || m_cut)
            return true;
    }
}

} // namespace kestrun::extractor
