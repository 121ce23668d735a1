/*
 * Drops an event only if it is unfinished and the last forwarded one had its stage and came under
 * 80 ms before, or after it.
 */
#include "extractor/progress_throttle.hpp"

namespace kestrun::extractor {

bool ProgressThrottle::pass(const Progress& progress, Clock::time_point now)
{
    bool drop = m_last && m_last->stage == progress.stage && (now - m_last->time < interval || now < m_last->time) &&
                progress.done < progress.total;
    if (drop)
        return false;
    m_last = Forwarded{now, progress.stage};
    return true;
}

} // namespace kestrun::extractor
