/*
 * Feeds lines out of one fixed buffer. fill refills it from the descriptor, and take_piece moves
 * bytes up to a line feed into the caller's string, or only through the UTF-8 check once the line
 * is cut. next loops the two until a line ends or the input runs out.
 */
#include "core/line_reader.hpp"

#include "core/pipe_text.hpp"

#include <algorithm>
#include <string_view>

namespace kestrun {

bool LineReader::fill()
{
    m_start = 0;
    m_end = 0;
    if (m_wait && !m_wait())
        return false;
    auto count = read_some(m_fd, m_buffer.data(), m_buffer.size());
    m_failed = count < 0;
    m_end = count > 0 ? static_cast<std::size_t>(count) : 0;
    return count > 0;
}

bool LineReader::take_piece(std::string& line)
{
    std::string_view piece(m_buffer.data() + m_start, m_end - m_start);
    auto feed = piece.find('\n');
    if (feed != std::string_view::npos)
        piece = piece.substr(0, feed + 1);
    m_start += piece.size();
    // Example: with max_line 10 and 8 bytes already held, a piece of 5 bytes exceeds the 2 left,
    // so 2 are kept and the line is cut.
    if (m_cut || piece.size() <= m_max_line - line.size()) {
        m_check.take(piece);
        if (!m_cut)
            line.append(piece);
    } else {
        auto kept = piece.substr(0, m_max_line - line.size());
        m_check.take(kept);
        line.append(kept);
        // A character that the cut would split is dropped whole.
        line.resize(line.size() - std::min(m_check.begun(), line.size()));
        m_check.take(piece.substr(kept.size()));
        m_cut = true;
    }
    return feed != std::string_view::npos;
}

bool LineReader::next(std::string& line)
{
    line.clear();
    m_cut = false;
    while (true) {
        if (m_start == m_end && !fill())
            return !m_failed && (!line.empty() || m_cut);
        if (take_piece(line))
            return true;
    }
}

} // namespace kestrun
