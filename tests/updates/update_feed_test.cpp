/*
 * Tests read_update_feed on feed texts built with fmt. feed_with wraps the given fields with the
 * required published and packages entries, and this_platform files one package entry under
 * platform_key(). Only the current platform's package is validated and notes are optional.
 * Malformed input must give an error that starts with a fixed prefix and names a line.
 */
#include "updates/update_feed.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace kestrun::updates {
namespace {

// A non-empty fields argument must end with a comma, since it is spliced in before published;
// doubled braces are literal braces in fmt.
std::string feed_with(std::string_view fields, std::string_view packages)
{
    return fmt::format(R"({{{}"published":"2026-05-01T12:00:00Z","packages":{}}})", fields, packages);
}

std::string this_platform(std::string_view entry) { return fmt::format(R"({{"{}":{}}})", platform_key(), entry); }

TEST(UpdateFeed, ReadsThisPlatformsPackageAndIgnoresTheOthers)
{
    // The other platforms' entries are malformed or null on purpose. An integer url and a null
    // entry must not fail the read, which shows that only this platform's entry is checked.
    auto text = feed_with(R"("version":"0.4.0","notes":"Faster starts.",)",
                          fmt::format(R"({{"windows-x86_64":{{"url":7}},"{}":{{"url":"https://x/k","signature":"sig"}},
                                          "linux-riscv64":null}})",
                                      platform_key()));
    auto feed = read_update_feed(text);
    ASSERT_TRUE(feed) << feed.error();
    EXPECT_EQ(feed->version, "0.4.0");
    EXPECT_EQ(feed->notes, "Faster starts.");
    EXPECT_EQ(feed->package.url, "https://x/k");
    EXPECT_EQ(feed->package.signature, "sig");
}

TEST(UpdateFeed, NotesMayBeAbsentOrNull)
{
    for (auto notes : {"", R"("notes":null,)"}) {
        auto feed = read_update_feed(
            feed_with(fmt::format(R"("version":"0.4.0",{})", notes), this_platform(R"({"url":"u","signature":"s"})")));
        ASSERT_TRUE(feed) << feed.error();
        EXPECT_EQ(feed->notes, std::nullopt);
    }
}

TEST(UpdateFeed, RefusesAFeedWithoutThisPlatformsPackage)
{
    // An empty map, a null entry for this platform, and an entry only under another key all count
    // as no package.
    for (auto packages :
         {std::string("{}"), this_platform("null"), std::string(R"({"linux-other":{"url":"u","signature":"s"}})")}) {
        auto feed = read_update_feed(feed_with(R"("version":"0.4.0",)", packages));
        ASSERT_FALSE(feed) << packages;
        EXPECT_EQ(feed.error(), fmt::format("the update feed has no package for {}", platform_key()));
    }
}

TEST(UpdateFeed, RefusesAMalformedFeedWithThePlace)
{
    struct Case {
        std::string text;
        std::string error;
    };
    // Each expected text is only a prefix following the common one, because the reader appends a
    // position after it.
    const Case cases[] = {
        {"", "syntax error while parsing value"},
        {feed_with("", this_platform(R"({"url":"u","signature":"s"})")), "missing field `version`"},
        {feed_with(R"("version":4,)", this_platform(R"({"url":"u","signature":"s"})")), "invalid type: integer `4`"},
        {feed_with(R"("version":"0.4.0","notes":["x"],)", this_platform(R"({"url":"u","signature":"s"})")),
         "invalid type: sequence"},
        {feed_with(R"("version":"0.4.0","version":"0.5.0",)", this_platform(R"({"url":"u","signature":"s"})")),
         "duplicate field `version`"},
        {feed_with(R"("version":"0.4.0",)", this_platform(R"({"url":"u"})")), "missing field `signature`"},
        {R"({"version":"0.4.0","packages":{}})", "missing field `published`"},
        {R"({"version":"0.4.0","published":"t"})", "missing field `packages`"},
    };
    for (const auto& [text, error] : cases) {
        auto feed = read_update_feed(text);
        ASSERT_FALSE(feed) << text;
        EXPECT_TRUE(feed.error().starts_with("the update feed is not valid: " + error)) << feed.error();
        // Every refusal must carry a position, so a broken feed can be located.
        EXPECT_NE(feed.error().find(" at line "), std::string::npos) << feed.error();
    }
}

} // namespace
} // namespace kestrun::updates
