/*
 * A move-only owner of a POSIX descriptor, where -1 means none.
 */
#include "core/unique_fd.hpp"

#include <unistd.h>

#include <utility>

namespace kestrun {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    // Without the self check, moving an object into itself would close the descriptor it holds.
    if (this != &other) {
        reset();
        m_fd = other.release();
    }
    return *this;
}

int UniqueFd::release() { return std::exchange(m_fd, -1); }

void UniqueFd::reset()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

} // namespace kestrun
