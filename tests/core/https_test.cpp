/*
 * Exercises the HTTPS GET client against a local test server whose routes set status, body,
 * redirects, zero-filled payloads, and cut-off or stalled transfers. fetch_url wraps get with a
 * Receiver that records each head and appends each body chunk. It also stamps the first chunk and
 * the end, so a test can check both what arrived and when. The outcome tells a client-side failure
 * from one returned by the receiver, and a failure may come with or without a head. The server's
 * CA file is passed as the extra trust file, except where trust itself is under test.
 */
#include "core/https.hpp"

#include "support/https_server.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace kestrun::https {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::HttpsServer;

// Everything one request produced: chunks counts on_body calls, and the two time points tell
// streamed delivery from delivery held until the end.
struct Received {
    Outcome outcome;
    std::vector<Head> heads;
    std::string body;
    std::size_t chunks = 0;
    Clock::time_point first_chunk_at;
    Clock::time_point ended_at;
};

// Runs one GET against url with the server's CA file trusted, and fills a Received from the
// receiver callbacks and the returned outcome.
Received fetch_url(const HttpsServer& server, const std::string& url, std::vector<std::string> headers = {},
                   TimeLimits limits = {})
{
    Received received;
    Receiver receiver{
        .on_head = [&](const Head& head) -> Result<void> {
            received.heads.push_back(head);
            return {};
        },
        .on_body = [&](std::string_view chunk) -> Result<void> {
            // The post-increment tests the count before it grows, so only the first chunk sets
            // first_chunk_at.
            if (!received.chunks++)
                received.first_chunk_at = Clock::now();
            received.body += chunk;
            return {};
        },
    };
    received.outcome = get({url, std::move(headers), server.ca_file(), limits}, receiver);
    // Taken after get returns, so ended_at minus first_chunk_at is how long the transfer went on
    // after the first chunk was handed over.
    received.ended_at = Clock::now();
    return received;
}

// Shorthand for a path on the test server with default headers and limits.
Received fetch(const HttpsServer& server, const std::string& path, std::vector<std::string> headers = {})
{
    return fetch_url(server, server.url(path), std::move(headers));
}

class Https : public ::testing::Test {
protected:
    HttpsServer server;
};

TEST_F(Https, SendsTheHeadersAndStreamsTheBody)
{
    // Three million zero bytes are enough that the body must arrive in more than one chunk, which
    // the chunk count below checks.
    server.set_routes({{"/big?x=1", {{"zeros", 3'000'000}}}});
    auto got = fetch(server, "/big?x=1", {"User-Agent: kestrun-launcher/0.3.0", "Accept: application/vnd.github+json"});
    ASSERT_FALSE(got.outcome.failure) << got.outcome.failure->text;
    ASSERT_EQ(got.heads.size(), 1u);
    EXPECT_EQ(got.heads[0].status, 200);
    EXPECT_EQ(got.heads[0].content_length, 3'000'000u);
    EXPECT_EQ(got.body, std::string(3'000'000, '\0'));
    EXPECT_GT(got.chunks, 1u);

    // The server records each request it received; the first one must carry the query string and
    // headers exactly as sent.
    auto request = server.requests().at(0);
    EXPECT_EQ(request["method"], "GET");
    EXPECT_EQ(request["path"], "/big?x=1");
    EXPECT_EQ(request["headers"]["User-Agent"], "kestrun-launcher/0.3.0");
    EXPECT_EQ(request["headers"]["Accept"], "application/vnd.github+json");
}

TEST_F(Https, FollowsRedirectsAndReportsOnlyTheFinalHead)
{
    // A relative redirect is followed by an absolute one; the final route sends no length, so
    // content_length must come back empty.
    server.set_routes({
        {"/first", {{"redirect", "/second"}}},
        {"/second", {{"redirect", server.url("/asset")}}},
        {"/asset", {{"body", "payload"}, {"length", "none"}}},
    });
    auto got = fetch(server, "/first");
    ASSERT_FALSE(got.outcome.failure) << got.outcome.failure->text;
    // Only one head despite two redirects: the intermediate responses never reach on_head.
    ASSERT_EQ(got.heads.size(), 1u);
    EXPECT_EQ(got.heads[0].status, 200);
    EXPECT_EQ(got.heads[0].content_length, std::nullopt);
    EXPECT_EQ(got.body, "payload");
}

TEST_F(Https, DeliversTheBodyOfAnErrorStatus)
{
    server.set_routes({{"/missing", {{"status", 404}, {"body", R"({"message":"Not Found"})"}}}});
    auto got = fetch(server, "/missing");
    // A 404 is not a failure: the head carries the status and the body is still delivered.
    ASSERT_FALSE(got.outcome.failure);
    EXPECT_EQ(got.outcome.head->status, 404);
    EXPECT_EQ(got.body, R"({"message":"Not Found"})");
}

TEST(StatusText, NamesTheReasonWhereTheStatusHasOne)
{
    // A status with a known reason gets the reason after a space; 299, 599 and 0 have none and
    // come back as the bare number.
    const std::pair<long, std::string> cases[] = {
        {200, "200 OK"},
        {403, "403 Forbidden"},
        {404, "404 Not Found"},
        {418, "418 I'm a teapot"},
        {299, "299"},
        {599, "599"},
        {0, "0"},
    };
    for (const auto& [status, text] : cases)
        EXPECT_EQ(status_text(status), text);
}

TEST_F(Https, TellsAFailedRequestFromABrokenBody)
{
    // The server cuts the connection after 300000 of the 1000000 bytes, once the head has already
    // been sent.
    server.set_routes({{"/broken", {{"zeros", 1'000'000}, {"break_after", 300'000}}}});
    auto broken = fetch(server, "/broken");
    ASSERT_TRUE(broken.outcome.head);
    ASSERT_TRUE(broken.outcome.failure);
    // A head together with a client failure marks a body broken mid-transfer, unlike the
    // unreachable case below, which has no head at all.
    EXPECT_EQ(broken.outcome.failure->source, Failure::Source::Client);
    EXPECT_EQ(broken.body.size(), 300'000u);

    Receiver ignore{.on_head = nullptr, .on_body = [](std::string_view) -> Result<void> { return {}; }};
    // Port 1 on loopback fails before any head, and the failure text must name the host.
    auto unreachable = get({"https://127.0.0.1:1/", {}, server.ca_file(), {}}, ignore);
    EXPECT_FALSE(unreachable.head);
    ASSERT_TRUE(unreachable.failure);
    EXPECT_EQ(unreachable.failure->source, Failure::Source::Client);
    EXPECT_NE(unreachable.failure->text.find("127.0.0.1"), std::string::npos) << unreachable.failure->text;
}

TEST_F(Https, StopsWhenTheReceiverFails)
{
    server.set_routes({{"/big", {{"zeros", 5'000'000}}}});
    std::size_t received = 0;
    // Fails on the first chunk; the client must stop reading instead of pulling all five million
    // bytes.
    Receiver receiver{.on_head = nullptr, .on_body = [&](std::string_view chunk) -> Result<void> {
                          received += chunk.size();
                          return fail("No space left on device");
                      }};
    auto outcome = get({server.url("/big"), {}, server.ca_file(), {}}, receiver);
    ASSERT_TRUE(outcome.failure);
    // The receiver's own text comes back unchanged with Source::Receiver, so a caller can tell a
    // local write failure from a network one.
    EXPECT_EQ(outcome.failure->source, Failure::Source::Receiver);
    EXPECT_EQ(outcome.failure->text, "No space left on device");
    EXPECT_LT(received, 5'000'000u);
}

TEST_F(Https, TrustsOnlyTheSystemBundleAndTheExtraFile)
{
    server.set_routes({{"/", {{"body", "x"}}}, {"/plain", {{"redirect", "http://127.0.0.1:1/"}}}});
    Receiver ignore{.on_head = nullptr, .on_body = [](std::string_view) -> Result<void> { return {}; }};
    // With no extra CA file only the system bundle is trusted, so the test server's certificate is
    // refused before any head.
    auto untrusted = get({server.url("/"), {}, std::nullopt, {}}, ignore);
    ASSERT_TRUE(untrusted.failure);
    EXPECT_FALSE(untrusted.head);
    EXPECT_NE(untrusted.failure->text.find("certificate"), std::string::npos) << untrusted.failure->text;

    // A redirect from HTTPS to plain HTTP is refused, again before a head is reported.
    auto downgraded = get({server.url("/plain"), {}, server.ca_file(), {}}, ignore);
    ASSERT_TRUE(downgraded.failure);
    EXPECT_FALSE(downgraded.head);
}

// A server that falls silent, at any point, ends the request with the client's text once the limit has
// passed; what arrived before is handed on at once, not held until the end.
TEST_F(Https, GivesUpOnASilentServerAndHandsOnWhatArrived)
{
    server.set_routes({{"/head", {{"zeros", 1'000'000}, {"stall_after", 0}}},
                       {"/half", {{"zeros", 1'000'000}, {"stall_after", 128 * 1024}}}});
    // Only the start of the client's text is compared, in the form it takes for the one-second
    // stall limit the cases below use.
    const std::string too_slow = "Operation too slow. Less than 1 bytes/sec transferred the last 1 seconds";
    // head says whether a head should arrive, body is the bytes expected before the silence, and
    // text is the expected start of the failure.
    struct Case {
        std::string url;
        bool head;
        std::size_t body;
        std::string text;
        TimeLimits limits;
    };
    // Each case shortens only the limit it is about: a loaded machine may take over a second to shake hands.
    const Case cases[] = {
        {server.silent_base() + "/", false, 0, "SSL connection timeout", {.connect = 1s, .stall = 30s}},
        {server.url("/head"), true, 0, too_slow, {.connect = 30s, .stall = 1s}},
        {server.url("/half"), true, 128 * 1024, too_slow, {.connect = 30s, .stall = 1s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto got = fetch_url(server, c.url, {}, c.limits);
        EXPECT_EQ(got.outcome.head.has_value(), c.head);
        ASSERT_TRUE(got.outcome.failure);
        EXPECT_EQ(got.outcome.failure->source, Failure::Source::Client);
        EXPECT_TRUE(got.outcome.failure->text.starts_with(c.text)) << got.outcome.failure->text;
        EXPECT_EQ(got.body.size(), c.body);
        // Checked only where bytes arrived before the silence: more than half the one-second limit
        // between the first chunk and the end shows the chunk was handed on before the timeout,
        // not flushed with it.
        if (c.body) {
            EXPECT_GT(got.ended_at - got.first_chunk_at, 500ms) << "the chunk waited for the end of the transfer";
        }
    }
}

} // namespace
} // namespace kestrun::https
