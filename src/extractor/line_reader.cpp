#include "extractor/line_reader.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrun::extractor {

bool LineReader::fill()
{
    m_start = 0;
    m_end = 0;
    if (!m_wait())
        return false;
    ssize_t count;
    do
        count = ::read(m_fd, m_buffer.data(), m_buffer.size());
    while (count < 0 && errno == EINTR);
    m_failed = count < 0;
    m_end = count > 0 ? static_cast<std::size_t>(count) : 0;
    return count > 0;
}

bool LineReader::next(std::string& line)
{
    line.clear();
    while (true) {
        if (m_start == m_end && !fill())
            return !m_failed && !line.empty();
        const char* begin = m_buffer.data() + m_start;
        std::size_t available = m_end - m_start;
        const void* feed = std::memchr(begin, '\n', available);
        std::size_t taken = feed ? static_cast<const char*>(feed) - begin + 1 : available;
        line.append(begin, taken);
        m_start += taken;
        if (feed)
            return true;
    }
}

} // namespace kestrun::extractor
