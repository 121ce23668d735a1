#include "core/https.hpp"

#include "support/https_server.hpp"

#include <gtest/gtest.h>

namespace kestrun::https {
namespace {

using test::HttpsServer;

struct Received {
    Outcome outcome;
    std::vector<Head> heads;
    std::string body;
    std::size_t pieces = 0;
};

Received fetch(const HttpsServer& server, const std::string& path, std::vector<std::string> headers = {})
{
    Received received;
    Receiver receiver{
        .on_head = [&](const Head& head) -> Result<void> {
            received.heads.push_back(head);
            return {};
        },
        .on_body = [&](std::string_view piece) -> Result<void> {
            received.body += piece;
            ++received.pieces;
            return {};
        },
    };
    received.outcome = get({server.url(path), std::move(headers), server.ca_file()}, receiver);
    return received;
}

class Https : public ::testing::Test {
protected:
    HttpsServer server;
};

TEST_F(Https, SendsTheHeadersAndStreamsTheBody)
{
    server.set_routes({{"/big?x=1", {{"zeros", 3'000'000}}}});
    auto got = fetch(server, "/big?x=1", {"User-Agent: kestrun-launcher/0.3.0", "Accept: application/vnd.github+json"});
    ASSERT_FALSE(got.outcome.failure) << got.outcome.failure->text;
    ASSERT_EQ(got.heads.size(), 1u);
    EXPECT_EQ(got.heads[0].status, 200);
    EXPECT_EQ(got.heads[0].content_length, 3'000'000u);
    EXPECT_EQ(got.body, std::string(3'000'000, '\0'));
    EXPECT_GT(got.pieces, 1u);

    auto request = server.requests().at(0);
    EXPECT_EQ(request["method"], "GET");
    EXPECT_EQ(request["path"], "/big?x=1");
    EXPECT_EQ(request["headers"]["User-Agent"], "kestrun-launcher/0.3.0");
    EXPECT_EQ(request["headers"]["Accept"], "application/vnd.github+json");
}

TEST_F(Https, FollowsRedirectsAndReportsOnlyTheFinalHead)
{
    server.set_routes({
        {"/first", {{"redirect", "/second"}}},
        {"/second", {{"redirect", server.url("/asset")}}},
        {"/asset", {{"body", "payload"}, {"length", "none"}}},
    });
    auto got = fetch(server, "/first");
    ASSERT_FALSE(got.outcome.failure) << got.outcome.failure->text;
    ASSERT_EQ(got.heads.size(), 1u);
    EXPECT_EQ(got.heads[0].status, 200);
    EXPECT_EQ(got.heads[0].content_length, std::nullopt);
    EXPECT_EQ(got.body, "payload");
}

TEST_F(Https, DeliversTheBodyOfAnErrorStatus)
{
    server.set_routes({{"/missing", {{"status", 404}, {"body", R"({"message":"Not Found"})"}}}});
    auto got = fetch(server, "/missing");
    ASSERT_FALSE(got.outcome.failure);
    EXPECT_EQ(got.outcome.head->status, 404);
    EXPECT_EQ(got.body, R"({"message":"Not Found"})");
    EXPECT_EQ(reason_phrase(404), "Not Found");
    EXPECT_EQ(reason_phrase(403), "Forbidden");
}

TEST_F(Https, TellsAFailedRequestFromABrokenBody)
{
    server.set_routes({{"/broken", {{"zeros", 1'000'000}, {"break_after", 300'000}}}});
    auto broken = fetch(server, "/broken");
    ASSERT_TRUE(broken.outcome.head);
    ASSERT_TRUE(broken.outcome.failure);
    EXPECT_EQ(broken.outcome.failure->source, Failure::Source::Client);
    EXPECT_EQ(broken.body.size(), 300'000u);

    Receiver ignore{.on_head = nullptr, .on_body = [](std::string_view) -> Result<void> { return {}; }};
    auto unreachable = get({"https://127.0.0.1:1/", {}, server.ca_file()}, ignore);
    EXPECT_FALSE(unreachable.head);
    ASSERT_TRUE(unreachable.failure);
    EXPECT_EQ(unreachable.failure->source, Failure::Source::Client);
    EXPECT_NE(unreachable.failure->text.find("127.0.0.1"), std::string::npos) << unreachable.failure->text;
}

TEST_F(Https, StopsWhenTheReceiverFails)
{
    server.set_routes({{"/big", {{"zeros", 5'000'000}}}});
    std::size_t received = 0;
    Receiver receiver{.on_head = nullptr, .on_body = [&](std::string_view piece) -> Result<void> {
                          received += piece.size();
                          return fail("No space left on device");
                      }};
    auto outcome = get({server.url("/big"), {}, server.ca_file()}, receiver);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->source, Failure::Source::Receiver);
    EXPECT_EQ(outcome.failure->text, "No space left on device");
    EXPECT_LT(received, 5'000'000u);
}

TEST_F(Https, TrustsOnlyTheSystemBundleAndTheExtraFile)
{
    server.set_routes({{"/", {{"body", "x"}}}, {"/plain", {{"redirect", "http://127.0.0.1:1/"}}}});
    Receiver ignore{.on_head = nullptr, .on_body = [](std::string_view) -> Result<void> { return {}; }};
    auto untrusted = get({server.url("/"), {}, std::nullopt}, ignore);
    ASSERT_TRUE(untrusted.failure);
    EXPECT_FALSE(untrusted.head);
    EXPECT_NE(untrusted.failure->text.find("certificate"), std::string::npos) << untrusted.failure->text;

    auto downgraded = get({server.url("/plain"), {}, server.ca_file()}, ignore);
    ASSERT_TRUE(downgraded.failure);
    EXPECT_FALSE(downgraded.head);
}

} // namespace
} // namespace kestrun::https
