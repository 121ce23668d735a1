/*
 * Checks that work posted with host::invoke_on_main that throws is caught: its message goes to
 * standard error with the shown prefix, and work posted after it from the same thread still runs.
 */
#include "host/main_thread.hpp"

#include "webkit_page.hpp"

#include <stdexcept>
#include <thread>

namespace kestrun::test {
namespace {

TEST(MainThread, WorkThatThrowsEndsAloneWithItsLineAndTheLoopGoesOn)
{
    bool later_work_ran = false;
    testing::internal::CaptureStderr();
    std::thread poster([&] {
        host::invoke_on_main([] { throw std::runtime_error("the work failed"); });
        host::invoke_on_main([&] { later_work_ran = true; });
    });
    poster.join();
    EXPECT_TRUE(spin_until([&] { return later_work_ran; }));
    auto stderr_text = testing::internal::GetCapturedStderr();
    EXPECT_NE(stderr_text.find("[kestrun-launcher] main-thread work: the work failed\n"), std::string::npos)
        << stderr_text;
}

} // namespace
} // namespace kestrun::test
