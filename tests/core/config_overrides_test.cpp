/*
 * Checks the network time limits the launcher's config starts with, and how the --time-limits flag
 * changes them. Each flag value is applied to a fresh static config, and then all three limits are
 * compared. A value that is refused leaves all three at their defaults of 30, 60 and 120 seconds.
 */
#include "core/config_overrides.hpp"

#include <gtest/gtest.h>

namespace kestrun::app {
namespace {

using std::chrono::seconds;

TEST(TimeLimits, TheLauncherWaitsThirtySecondsToConnectSixtyAtTheFloorAndTwoMinutesForADocument)
{
    auto config = build_static_config();
    EXPECT_EQ(config.network_limits.connect, seconds(30));
    EXPECT_EQ(config.network_limits.stall, seconds(60));
    EXPECT_EQ(config.network_limits.document, seconds(120));
}

TEST(TimeLimits, TheDriverFlagTakesTwoOrThreeWholeSecondsOrNothing)
{
    struct Case {
        std::string value;
        seconds connect, stall, document;
    };
    // Builds a case that expects the flag to change nothing, so each refused value is checked
    // against all three defaults at once.
    const auto defaults = [](std::string value) {
        return Case{std::move(value), seconds(30), seconds(60), seconds(120)};
    };
    // Two values set connect and stall and keep the document limit, while three values set all of
    // the limits. A zero, a negative, a fraction, an empty part or a fourth value refuses the
    // whole flag: "1,2,0" keeps neither of its first two values.
    const Case cases[] = {
        {"1,2", seconds(1), seconds(2), seconds(120)},
        {"45,90", seconds(45), seconds(90), seconds(120)},
        {"1,2,3", seconds(1), seconds(2), seconds(3)},
        defaults(""),
        defaults("5"),
        defaults("5,"),
        defaults(",5"),
        defaults("0,5"),
        defaults("5,-1"),
        defaults("1,2,0"),
        defaults("1,2,"),
        defaults("1,2,3,4"),
        defaults("1.5,2"),
    };
    for (const auto& c : cases) {
        // A fresh config per case, so a value accepted in one case cannot carry over into the next
        // case's expectation.
        auto config = build_static_config();
        apply_config_flags(config, {"--time-limits", c.value});
        EXPECT_EQ(config.network_limits.connect, c.connect) << c.value;
        EXPECT_EQ(config.network_limits.stall, c.stall) << c.value;
        EXPECT_EQ(config.network_limits.document, c.document) << c.value;
    }
}

} // namespace
} // namespace kestrun::app
