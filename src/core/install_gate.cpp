/*
 * Counts running installs and flags a running move, both under one mutex. Each begin hands back a
 * Hold whose destructor calls end with its kind, and ending a move wakes every install blocked in
 * begin_install.
 */
#include "core/install_gate.hpp"

#include <utility>

namespace kestrun {

// The moved-from hold is left with a null gate, so only one of the two destructors ends the hold.
InstallGate::Hold::Hold(Hold&& other) noexcept : m_gate(std::exchange(other.m_gate, nullptr)), m_kind(other.m_kind) {}

InstallGate::Hold::~Hold()
{
    if (m_gate)
        m_gate->end(m_kind);
}

InstallGate::Hold InstallGate::begin_install()
{
    std::unique_lock guard(m_lock);
    m_move_ended.wait(guard, [&] { return !m_moving; });
    ++m_installs;
    return Hold(this, Hold::Kind::Install);
}

Result<InstallGate::Hold> InstallGate::begin_move()
{
    std::lock_guard guard(m_lock);
    if (m_installs > 0)
        return fail("Wait for the build download or installation to finish first.");
    m_moving = true;
    return Hold(this, Hold::Kind::Move);
}

void InstallGate::end(Hold::Kind kind)
{
    std::lock_guard guard(m_lock);
    if (kind == Hold::Kind::Install) {
        --m_installs;
        return;
    }
    m_moving = false;
    m_move_ended.notify_all();
}

} // namespace kestrun
