/*
 * Checks that InstallGate keeps installs and moves apart. A move asked for while an install is
 * held is refused with a message. An install asked for during a move blocks until the move's
 * handle is released, after which a move is granted again.
 */
#include "core/install_gate.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace kestrun {
namespace {

using namespace std::chrono_literals;

TEST(InstallGate, AMoveWaitsForNoInstallAndAnInstallWaitsForTheMove)
{
    InstallGate gate;
    {
        auto install = gate.begin_install();
        auto refused = gate.begin_move();
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), "Wait for the build download or installation to finish first.");
    }
    std::atomic<bool> installing = false;
    std::thread install_thread;
    {
        auto move = gate.begin_move();
        ASSERT_TRUE(move.ok());
        install_thread = std::thread([&] {
            auto install = gate.begin_install();
            installing = true;
        });
        // Fifty milliseconds gives the install thread time to reach begin_install; it must still
        // be waiting while the move handle lives.
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(installing);
    }
    install_thread.join();
    EXPECT_TRUE(installing);
    EXPECT_TRUE(gate.begin_move().ok());
}

} // namespace
} // namespace kestrun
