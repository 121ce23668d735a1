#pragma once

#include "core/result.hpp"

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace kestrun {

// Build downloads and zip installs write into the data folder from task threads, outside the job
// and game slots. A move of the data folder must not pull the folder away under one of them, and
// none of them may start writing into a folder that is being moved.
class InstallGate {
public:
    // Held for as long as an install or a move is under way; lets go when it goes.
    class Hold {
    public:
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&&) = delete;
        ~Hold();

    private:
        friend class InstallGate;
        enum class Kind { Install, Move };
        Hold(InstallGate* gate, Kind kind) : m_gate(gate), m_kind(kind) {}

        InstallGate* m_gate;
        Kind m_kind;
    };

    // Waits while a move runs, so that the install then takes the data folder the move left; a move
    // runs on the window's thread and never for long enough to matter to a download.
    Hold begin_install();
    // Refused while any install is under way: moving would split its files between two folders.
    Result<Hold> begin_move();

private:
    void end(Hold::Kind kind);

    std::mutex m_lock;
    std::condition_variable m_move_ended;
    std::size_t m_installs = 0;
    bool m_moving = false;
};

} // namespace kestrun
