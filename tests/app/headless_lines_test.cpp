#include "support/headless.hpp"

#include <gtest/gtest.h>

namespace kestrun::test {
namespace {

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The driver reads each line with the launcher's own reader and answers or reports every line it
// cannot use, then goes on with the next one.
TEST(HeadlessLines, LinesItCannotUseAreReportedAndTheRunGoesOn)
{
    auto run = run_headless_text(R"({"id":1,"cmd":5})"
                                 "\n"
                                 R"({"await":5})"
                                 "\n"
                                 R"({"id":2,"cmd":"set_ntsc_only","args":)" +
                                     nested_arrays(400'000) +
                                     "}\n"
                                     R"({"id":3,"cmd":"set_ntsc_only","args":{"value":)" +
                                     nested_arrays(510) +
                                     "}}\n"
                                     R"({"id":4,"cmd":"get_snapshot"})"
                                     "\n",
                                 {});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err(1), "kestrun-headless: \"cmd\" is not a string");
    EXPECT_EQ(run.err(3),
              "invalid args `value` for command `set_ntsc_only`: invalid type: sequence, expected a boolean");
    run.ok(4);
    EXPECT_EQ(run.stderr_text, "kestrun-headless: \"await\" is not a string: {\"await\":5}\n"
                               "kestrun-headless: not JSON: nested deeper than 512 levels at line 1 column 549\n");
}

} // namespace
} // namespace kestrun::test
