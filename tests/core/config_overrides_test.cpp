#include "core/config_overrides.hpp"

#include <gtest/gtest.h>

namespace kestrun::app {
namespace {

using std::chrono::seconds;

TEST(TimeLimits, TheLauncherWaitsThirtySecondsToConnectAndSixtyForAByte)
{
    auto config = build_static_config();
    EXPECT_EQ(config.network_limits.connect, seconds(30));
    EXPECT_EQ(config.network_limits.stall, seconds(60));
}

TEST(TimeLimits, TheDriverFlagTakesTwoWholeSecondsOrNothing)
{
    struct Case {
        std::string value;
        seconds connect, stall;
    };
    const Case cases[] = {
        {"1,2", seconds(1), seconds(2)},     {"45,90", seconds(45), seconds(90)}, {"", seconds(30), seconds(60)},
        {"5", seconds(30), seconds(60)},     {"5,", seconds(30), seconds(60)},    {",5", seconds(30), seconds(60)},
        {"0,5", seconds(30), seconds(60)},   {"5,-1", seconds(30), seconds(60)},  {"1,2,3", seconds(30), seconds(60)},
        {"1.5,2", seconds(30), seconds(60)},
    };
    for (const auto& c : cases) {
        auto config = build_static_config();
        apply_config_flags(config, {"--time-limits", c.value});
        EXPECT_EQ(config.network_limits.connect, c.connect) << c.value;
        EXPECT_EQ(config.network_limits.stall, c.stall) << c.value;
    }
}

} // namespace
} // namespace kestrun::app
