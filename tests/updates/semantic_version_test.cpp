/*
 * Checks SemanticVersion::parse and its comparison operators. A table of ascending versions is
 * compared pairwise, in both directions. Build metadata must drop out of equality. A list of
 * malformed texts must each be refused with one fixed message that quotes the input.
 */
#include "updates/semantic_version.hpp"

#include <gtest/gtest.h>

namespace kestrun::updates {
namespace {

// Fails the calling test, naming the text, when parsing is refused. It still returns a
// default-constructed version, so the comparison after it can run without dereferencing an empty
// result.
SemanticVersion version(std::string_view text)
{
    auto parsed = SemanticVersion::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : SemanticVersion{};
}

TEST(SemanticVersion, OrdersAsSemanticVersioningSays)
{
    // Each is strictly lower than the next (the precedence example of semantic versioning, and more).
    const char* ascending[] = {"0.2.9",
                               "0.3.0-alpha",
                               "0.3.0-alpha.1",
                               "0.3.0-alpha.beta",
                               "0.3.0-beta",
                               "0.3.0-beta.2",
                               "0.3.0-beta.11",
                               "0.3.0-rc.1",
                               "0.3.0",
                               "0.3.1",
                               "0.10.0",
                               "1.0.0",
                               "18446744073709551615.0.0"};
    // Only neighbours are compared, with i + 1 stopping one short of the end; strict ordering in
    // both directions covers the whole chain. For example, beta.2 before beta.11 shows that
    // numeric identifiers compare as numbers, not as text.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_LT(version(ascending[i]), version(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_GT(version(ascending[i + 1]), version(ascending[i]));
    }
}

TEST(SemanticVersion, IgnoresBuildMetadata)
{
    EXPECT_EQ(version("0.3.0+build.7"), version("0.3.0"));
    EXPECT_EQ(version("0.3.0-rc.1+x"), version("0.3.0-rc.1"));
    // A numeric prerelease identifier far longer than any machine integer still parses, and the
    // next check shows it still orders above 9.
    EXPECT_EQ(version("1.0.0-99999999999999999999999"), version("1.0.0-99999999999999999999999+meta"));
    EXPECT_LT(version("1.0.0-9"), version("1.0.0-99999999999999999999999"));
}

TEST(SemanticVersion, RefusesWhatIsNotASemanticVersion)
{
    // Leading zeros, stray spaces, empty identifiers and a "v" prefix are all refused. The last
    // entry is one past the largest major version the ordering test accepts, so it must be
    // refused.
    for (const char* text : {"", "0.3", "0.3.0.1", "v0.3.0", "00.3.0", "0.03.0", "0.3.0-", "0.3.0-01", "0.3.0-a..b",
                             "0.3.0+", "0.3.0+a_b", " 0.3.0", "0.3.0 ", "0.-3.0", "18446744073709551616.0.0"}) {
        auto parsed = SemanticVersion::parse(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error(), "\"" + std::string(text) + "\" is not a semantic version");
    }
}

} // namespace
} // namespace kestrun::updates
