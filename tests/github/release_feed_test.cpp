/*
 * Tests the official-releases list against a local HTTPS test server. The ReleaseFeed fixture
 * points the headless driver at the server with its CA file and a data folder of the test's own,
 * and each test sets routes before asking for official_releases. The checks cover the request
 * sent, how releases become rows (drafts dropped, day of publication, summary of the notes, chosen
 * asset, installed id), the error texts for bad statuses and malformed JSON, time limits, the 8
 * MiB cap and memory use under an address-space limit, and per-game feed settings. The last two
 * suites call changes_summary and pick_asset directly.
 */
#include "github/release_info.hpp"

#include "support/headless.hpp"
#include "support/https_server.hpp"
#include "support/memory_limit.hpp"
#include "support/mock_build.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <tuple>

namespace kestrun::github {
namespace {

using test::request;
using test::TempDir;

// The API path for the nr1 feed, asking for 50 releases per page.
const std::string nr1_releases = "/repos/kestrun-builds/kestrun/releases?per_page=50";

// A minimal release; more overwrites or adds keys through update, so a test can null a field or
// swap the assets.
json::Json release(const std::string& tag, json::Json more = json::Json::object())
{
    json::Json value = {
        {"tag_name", tag}, {"html_url", "https://example.test/" + tag}, {"assets", json::Json::array()}};
    // update replaces existing keys, so an assets entry in more takes the place of the empty
    // array.
    value.update(more);
    return value;
}

// Every asset lists 1234 bytes, which the expected rows repeat.
json::Json asset(const std::string& name)
{
    return {{"name", name}, {"size", 1234}, {"browser_download_url", "https://example.test/" + name}};
}

// The launcher's core aimed at the test server, with a data folder of the test's.
class ReleaseFeed : public ::testing::Test {
protected:
    // Each call runs a fresh driver on the same data folder, with any extra flags after the
    // server's.
    test::HeadlessRun run(const std::vector<json::Json>& input, const std::vector<std::string>& more_flags = {})
    {
        auto flags = server_flags();
        flags.insert(flags.end(), more_flags.begin(), more_flags.end());
        return test::run_headless(input, {{"KESTRUN_DATA_ROOT", root.path().string()}}, flags);
    }

    // With the driver's address space limited to its idle size and this many MiB more.
    test::HeadlessRun run_limited(std::size_t headroom_mib, const std::vector<json::Json>& input)
    {
        // Limited runs take only the server flags, with no room for extra ones such as time
        // limits.
        return test::run_headless_limited(headroom_mib, input, {{"KESTRUN_DATA_ROOT", root.path().string()}},
                                          server_flags());
    }

    std::vector<std::string> server_flags() const
    {
        return {"--api-base", server.base(), "--ca-file", server.ca_file().string()};
    }

    // Serves a single route for the release list and returns the error text of one request.
    std::string releases_error(const json::Json& route)
    {
        server.set_routes({{nr1_releases, route}});
        return run({request(1, "official_releases", {{"game", "nr1"}})}).err(1);
    }

    test::HttpsServer server;
    TempDir root;
};

TEST_F(ReleaseFeed, AsksTheApiForTheFirstFiftyReleases)
{
    // An empty list is answered as an empty array.
    server.set_routes({{nr1_releases, {{"body", "[]"}}}});
    EXPECT_EQ(run({request(1, "official_releases", {{"game", "nr1"}})}).ok(1), json::Json::array());
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "GET");
    EXPECT_EQ(requests[0]["path"], nr1_releases);
    EXPECT_EQ(requests[0]["headers"]["User-Agent"], "kestrun-launcher/0.3.0");
    EXPECT_EQ(requests[0]["headers"]["Accept"], "application/vnd.github+json");
    // No Authorization header is sent with the request.
    EXPECT_FALSE(requests[0]["headers"].contains("Authorization"));
}

TEST_F(ReleaseFeed, ListsReleasesWithoutDraftsInTheOrderGiven)
{
    // The feed holds a prerelease with notes and three Linux assets, a draft, and a release with
    // its optional fields null and no usable asset.
    auto list = json::Json::array({
        release("0.5.0",
                {{"prerelease", true},
                 {"published_at", "2024-03-05T10:00:00Z"},
                 {"body", "## Fixes\r\n\n---\n- Faster load\n* Saves work\n# Notes"},
                 {"assets", {asset("game-linux-arm64.zip"), asset("game-linux.zip"), asset("Game-LINUX-x86_64.ZIP")}}}),
        release("0.4.1", {{"draft", true}}),
        release("0.4.0", {{"published_at", nullptr},
                          {"body", nullptr},
                          {"name", nullptr},
                          {"assets", {asset("game-linux-arm64.zip"), asset("game-linux-x64.tar.gz")}}}),
    });
    server.set_routes({{nr1_releases, {{"body", list.dump()}}}});
    auto answer = run({request(1, "official_releases", {{"game", "nr1"}})}).ok(1);
    // The draft is gone and the order kept; the timestamp is cut to its day, the notes become a
    // summary, the x86_64 asset is picked whatever its case, and the null fields give an empty
    // date, empty changes and a null asset.
    EXPECT_EQ(answer, json::Json::parse(R"([
        {"version":"0.5.0","date":"2024-03-05","changes":"Fixes · Faster load · Saves work",
         "url":"https://example.test/0.5.0","prerelease":true,
         "asset":{"name":"Game-LINUX-x86_64.ZIP","size":1234,
                  "browser_download_url":"https://example.test/Game-LINUX-x86_64.ZIP"},
         "installed":false,"id":null},
        {"version":"0.4.0","date":"","changes":"","url":"https://example.test/0.4.0","prerelease":false,
         "asset":null,"installed":false,"id":null}])"));
}

TEST_F(ReleaseFeed, FindsInstalledBuildsByFolderName)
{
    // Folders under versions/official are matched by name: nr1-0.3.0 counts even with a manifest
    // that is not JSON, 0.2.0 counts, 0.1.0 (a build of nr2) and 0.0.9 (schema 2) do not, and
    // 0.0.1 has no folder.
    auto official = root / "versions/official";
    test::write_text(official / "nr1-0.3.0/kestrun-manifest.json", "not even JSON");
    test::copy_mock_build(official / "0.2.0");
    test::copy_mock_build(official / "0.1.0", {{"game", "nr2"}});
    test::copy_mock_build(official / "0.0.9", {{"schema", 2}});
    server.set_routes({{nr1_releases,
                        {{"body", json::Json::array({release("0.3.0"), release("0.2.0"), release("0.1.0"),
                                                     release("0.0.9"), release("0.0.1")})
                                      .dump()}}}});
    auto answer = run({request(1, "official_releases", {{"game", "nr1"}})}).ok(1);
    std::vector<json::Json> ids;
    for (const auto& info : answer) {
        // installed is true exactly when an id is given.
        EXPECT_EQ(info["installed"], !info["id"].is_null());
        ids.push_back(info["id"]);
    }
    // An installed row's id is its folder name, with or without the game prefix.
    EXPECT_EQ(ids, (std::vector<json::Json>{"nr1-0.3.0", "0.2.0", nullptr, nullptr, nullptr}));
}

TEST_F(ReleaseFeed, ReportsWhatTheApiAnswered)
{
    // A known status carries its reason phrase, an unknown one only its number.
    EXPECT_EQ(releases_error({{"status", 403}, {"body", "{}"}}), "GitHub answered 403 Forbidden");
    EXPECT_EQ(releases_error({{"status", 599}, {"body", "{}"}}), "GitHub answered 599");
    // A 404 is read as a repository that is not public.
    EXPECT_EQ(releases_error({{"status", 404}, {"body", "{}"}}),
              "No public releases yet (kestrun-builds/kestrun is not public).");
    // The parser's message follows the prefix: here an object stands where a list was expected.
    EXPECT_EQ(releases_error({{"body", R"({"message":"x"})"}}),
              "Unexpected GitHub response: invalid type: map, expected a sequence at line 1 column 15");
    // A missing tag_name, a repeated one and a null html_url are each refused with the parser's
    // own text.
    auto no_tag = releases_error({{"body", R"([{"html_url":"x"}])"}});
    EXPECT_TRUE(no_tag.starts_with("Unexpected GitHub response: missing field `tag_name`")) << no_tag;
    auto twice = releases_error({{"body", R"([{"tag_name":"a","tag_name":"b"}])"}});
    EXPECT_TRUE(twice.starts_with("Unexpected GitHub response: duplicate field `tag_name`")) << twice;
    auto null_url = releases_error({{"body", R"([{"tag_name":"a","html_url":null}])"}});
    EXPECT_TRUE(null_url.starts_with("Unexpected GitHub response: invalid type: null")) << null_url;

    // The body counts before the status: a broken one gives the client's text alone, even with a 404.
    auto broken = releases_error({{"status", 404}, {"zeros", 100000}, {"break_after", 10}});
    // 10 of 100000 bytes arrive before the break, hence 99990 remaining.
    EXPECT_EQ(broken, "transfer closed with 99990 bytes remaining to read");
}

TEST_F(ReleaseFeed, GivesUpOnASilentApi)
{
    // Zeros with stall_after 0, so the server stalls before the first body byte.
    server.set_routes({{nr1_releases, {{"zeros", 100000}, {"stall_after", 0}}}});
    // Each case shortens only the limit it is about: a loaded machine may take over a second to shake hands.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {server.silent_base(), "1,30", "Could not reach GitHub: SSL connection timeout"},
        {server.base(), "30,1", "Operation too slow. Less than 1 bytes/sec transferred the last 1 seconds"},
    };
    // The silent server never completes the handshake, tripping the connection limit; the other
    // answers but sends nothing, tripping the stall limit.
    for (const auto& [api_base, limits, message] : cases) {
        auto run = test::run_headless(
            {request(1, "official_releases", {{"game", "nr1"}})}, {{"KESTRUN_DATA_ROOT", root.path().string()}},
            {"--api-base", api_base, "--ca-file", server.ca_file().string(), "--time-limits", limits});
        EXPECT_EQ(run.err(1), message);
    }
}

TEST_F(ReleaseFeed, CutsOffAnAnswerTooLargeForAReleaseList)
{
    if (!test::address_space_limits_work)
        GTEST_SKIP() << "no address-space limit under AddressSanitizer";
    // The driver inherits the limit: an endless answer held whole would end it within seconds.
    test::AddressSpaceHeadroom limit(std::uint64_t(1) << 30);
    // An endless body must be cut off once it passes 8 MiB.
    const json::Json cases[] = {
        {{"endless", true}},
        // Announces 4 GiB and sends nothing: refused at once, not after the stall limit.
        {{"zeros", std::uint64_t(1) << 32}, {"stall_after", 0}},
    };
    for (const auto& route : cases) {
        SCOPED_TRACE(route.dump());
        server.set_routes({{nr1_releases, route}});
        // With a 5-second stall limit, a stalled body that was waited on would end with a stall
        // error instead of the size message.
        auto answers = run({request(1, "official_releases", {{"game", "nr1"}})}, {"--time-limits", "5,5"});
        EXPECT_EQ(answers.err(1), "GitHub answered more than 8 MiB");
    }
}

// Two lists of nearly 8 MiB: one of releases among values that no row uses, as GitHub's own carry
// (reactions, authors), and one of a release with eighty thousand assets, all of them rows.
std::vector<std::string> large_release_lists()
{
    // A list of 80,000 zeros, about 160 KB, under a key no row reads.
    std::string unused = "[0";
    for (int i = 1; i < 80000; ++i)
        unused += ",0";
    unused += "]";
    std::string releases = "[";
    // 48 releases, each carrying that list: about 7.7 MB in all.
    for (int i = 0; i < 48; ++i) {
        auto row = release("0.1." + std::to_string(i), {{"assets", {asset("game-linux-x86_64.zip")}}}).dump();
        // substr(1) drops the row's opening brace, so reactions becomes its first key; every
        // release but the first is preceded by a comma.
        releases += (i ? ",{\"reactions\":" : "{\"reactions\":") + unused + "," + row.substr(1);
    }
    releases += "]";
    std::string assets;
    // 80,000 assets whose names carry no system, then the one Linux x86_64 asset last.
    for (int i = 0; i < 80000; ++i)
        assets += asset("game-" + std::to_string(i) + ".zip").dump() + ",";
    assets += asset("game-linux-x86_64.zip").dump();
    auto many_assets = release("0.2.0").dump();
    // 11 is the length of "assets":[], the empty list release() put in, which the long list
    // replaces.
    many_assets.replace(many_assets.find("\"assets\":[]"), 11, "\"assets\":[" + assets + "]");
    return {releases, "[" + many_assets + "]"};
}

TEST_F(ReleaseFeed, ALargeReleaseListCostsAFewTimesItsSize)
{
    if (!test::address_space_limits_work)
        GTEST_SKIP() << "an address-space limit tells nothing under AddressSanitizer";
    TempDir bodies;
    // The rows each list should yield: 48 releases, or the one release with many assets.
    const std::size_t rows[] = {48, 1};
    auto lists = large_release_lists();
    for (std::size_t i = 0; i < lists.size(); ++i) {
        // Both lists must lie between 7 and 8 MiB: large enough to weigh, small enough to pass the
        // cap.
        ASSERT_GT(lists[i].size(), 7u << 20);
        ASSERT_LT(lists[i].size(), 8u << 20);
        test::write_text(bodies / std::to_string(i), lists[i]);
    }
    auto serve = [&](std::size_t list) {
        server.set_routes({{nr1_releases, {{"body_file", (bodies / std::to_string(list)).string()}}}});
    };
    // Each row must carry the one x86_64 asset, whatever else its release held.
    auto expect_rows = [](const json::Json& answer, std::size_t rows) {
        ASSERT_EQ(answer.size(), rows);
        for (const auto& row : answer)
            EXPECT_EQ(row["asset"]["name"], "game-linux-x86_64.zip");
    };
    // One list at a time, with room for a few times its size beside the allocator's reserve for a new thread.
    for (std::size_t i = 0; i < lists.size(); ++i) {
        serve(i);
        // 256 MiB of headroom for a list under 8 MiB.
        auto answers = run_limited(256, {request(1, "official_releases", {{"game", "nr1"}})});
        expect_rows(answers.ok(1), rows[i]);
    }
    // Eight at once.
    serve(0);
    // Eight requests for the same list in one run.
    std::vector<json::Json> input;
    for (int id = 1; id <= 8; ++id)
        input.push_back(request(id, "official_releases", {{"game", "nr1"}}));
    // 800 MiB of headroom, well under eight times the 256 a single list was given.
    auto answers = run_limited(800, input);
    for (int id = 1; id <= 8; ++id)
        expect_rows(answers.ok(id), rows[0]);
}

// A server that trickles stays above the stall floor for ever: a release list must come whole in its own time.
TEST_F(ReleaseFeed, GivesUpOnAReleaseListThatTricklesPastItsTimeLimit)
{
    // The list would take 40 s at its rate; the limit also leaves the handshake its time on a loaded machine.
    server.set_routes({{nr1_releases, {{"body", "[" + std::string(200, ' ') + "]"}, {"trickle", 5}}}});
    // A 200-byte body sent at the trickle rate; the third limit, 6, bounds the whole transfer
    // while the first two stay at 30.
    auto message = run({request(1, "official_releases", {{"game", "nr1"}})}, {"--time-limits", "30,30,6"}).err(1);
    // curl's own text, with the milliseconds it took to notice, which vary under load.
    EXPECT_TRUE(message.starts_with("Operation timed out after ")) << message;
}

// However many release lists wait on a server that trickles, more than the pool has threads, a quick task
// command answers in its own time.
TEST_F(ReleaseFeed, AQuickTaskAnswersWhileReleaseListsTrickle)
{
    // 40 release lists held open by the trickle.
    constexpr int lists = 40;
    // About 15 seconds each.
    server.set_routes({{nr1_releases, {{"body", "[" + std::string(60, ' ') + "]"}, {"trickle", 4}}}});
    std::vector<json::Json> input;
    for (int id = 1; id <= lists; ++id)
        input.push_back(request(id, "official_releases", {{"game", "nr1"}}));
    // A quick build check, sent after all the lists.
    input.push_back(request(lists + 1, "validate_version", {{"vref", json::Json::array({"official", "none"})}}));
    auto answers = run(input);

    // Lines come out as the answers are given: the build check's must come before any release list's.
    std::vector<int> order;
    // Only answer lines carry an id; event lines are skipped.
    for (const auto& line : answers.lines)
        if (line.contains("id"))
            order.push_back(line["id"].get<int>());
    ASSERT_EQ(order.size(), std::size_t(lists + 1));
    // The check's answer comes first though it was asked last.
    EXPECT_EQ(order.front(), lists + 1);
    for (int id = 1; id <= lists; ++id)
        EXPECT_EQ(answers.ok(id), json::Json::array()) << id;
}

// Without --ca-file the test server's certificate is not trusted, so the handshake fails and the
// server records no request.
TEST(ReleaseFeedTrust, ReachesNoServerOutsideTheTrustedAuthorities)
{
    test::HttpsServer server;
    TempDir root;
    server.set_routes({{nr1_releases, {{"body", "[]"}}}});
    auto run = test::run_headless({request(1, "official_releases", {{"game", "nr1"}})},
                                  {{"KESTRUN_DATA_ROOT", root.path().string()}}, {"--api-base", server.base()});
    auto message = run.err(1);
    EXPECT_TRUE(message.starts_with("Could not reach GitHub: ")) << message;
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ReleaseFeed, KeepsTheFeedSettingsOfEachGame)
{
    // nr3 has no feed yet, and nr5 is no game at all.
    auto answers =
        run({request(1, "official_releases", {{"game", "nr3"}}), request(2, "official_releases", {{"game", "nr5"}})});
    EXPECT_EQ(answers.err(1), "This game has no releases yet.");
    EXPECT_EQ(answers.err(2), "Unknown game \"nr5\"");

    // Two changes in one run; the second answer shows the first was kept, and nr1's feed is turned
    // off.
    auto set = run(
        {request(1, "set_official_config", {{"game", "nr3"}, {"enabled", true}, {"owner", "a-b_c.1"}, {"repo", "nr3"}}),
         request(2, "set_official_config",
                 {{"game", "nr1"}, {"enabled", false}, {"owner", "kestrun-builds"}, {"repo", "kestrun"}})});
    EXPECT_EQ(set.ok(2)["feeds"]["nr3"], (json::Json{{"enabled", true}, {"owner", "a-b_c.1"}, {"repo", "nr3"}}));
    // Only the new owner and repository path is served, so a request under the old one would fail.
    server.set_routes({{"/repos/a-b_c.1/nr3/releases?per_page=50", {{"body", "[]"}}}});
    auto after =
        run({request(1, "official_releases", {{"game", "nr3"}}), request(2, "official_releases", {{"game", "nr1"}})});
    EXPECT_EQ(after.ok(1), json::Json::array());
    EXPECT_EQ(after.err(2), "Official releases are turned off.");

    const std::string refusal = "Owner and repository may only contain letters, digits, '-', '_' and '.'";
    // Each owner is refused: empty, with a space, with a slash, or with escaped non-ASCII bytes.
    for (std::string owner : {"", "a b", "a/b", "\xC3\xA9t\xC3\xA9"}) {
        auto refused = run({request(1, "set_official_config",
                                    {{"game", "nr3"}, {"enabled", false}, {"owner", owner}, {"repo", "r"}})});
        EXPECT_EQ(refused.err(1), refusal) << owner;
    }
    // The refused changes left the stored owner as it was.
    auto stored = json::Json::parse(test::read_text(root / "settings/launcher.json"));
    EXPECT_EQ(stored["feeds"]["nr3"]["owner"], "a-b_c.1");
}

TEST(Changes, SummarisesTheFirstThreeLinesOfTheNotes)
{
    // Heading and list marks, carriage returns, blank lines and rule lines are dropped, and only
    // the first three remaining lines are joined with a middle dot.
    EXPECT_EQ(changes_summary("## Fixes\r\n\n---\n- Faster load\n* Saves work\n# Notes"),
              "Fixes · Faster load · Saves work");
    // A run of leading marks and the surrounding spaces go, and a last line without a newline
    // still counts.
    EXPECT_EQ(changes_summary("  -*# Mixed marks  \nlast line without a break"),
              "Mixed marks · last line without a break");
    // 160 characters fit whole.
    EXPECT_EQ(changes_summary(std::string(160, 'x')), std::string(160, 'x'));
    // Joined, 100 + 3 + 58 = 161 characters, one over 160; the cut keeps 157 (the 100, the
    // separator and 54 y) and adds the ellipsis.
    auto cut = changes_summary(std::string(100, 'x') + "\n" + std::string(58, 'y'));
    EXPECT_EQ(cut, std::string(100, 'x') + " · " + std::string(54, 'y') + "…");
    // Characters, not bytes, are counted: 161 two-byte letters are cut too.
    std::string wide;
    for (int i = 0; i < 161; ++i)
        wide += "é";
    // 157 of the 161 letters, at two bytes each, then the ellipsis.
    EXPECT_EQ(changes_summary(wide), wide.substr(0, 157 * 2) + "…");
}

TEST(PickAsset, PrefersX86AndFallsBackToNoArchitecture)
{
    // Builds assets with the given names, size 1 and a dummy URL, and returns the picked name or
    // an empty string.
    auto named = [](std::vector<std::string> names) {
        std::vector<GhAsset> assets;
        for (auto& name : names)
            assets.push_back({name, 1, "u"});
        auto picked = pick_asset(assets);
        return picked ? picked->name : "";
    };
    // Case is ignored, and x86_64 beats a name with no architecture.
    EXPECT_EQ(named({"game-linux-arm64.zip", "game-linux.zip", "Game-LINUX-x86_64.ZIP"}), "Game-LINUX-x86_64.ZIP");
    // Without an x86 asset, the name with no architecture is taken over arm64.
    EXPECT_EQ(named({"game-linux-arm64.zip", "game-linux.zip"}), "game-linux.zip");
    // An arm64 asset alone is not picked.
    EXPECT_EQ(named({"game-linux-arm64.zip"}), "");
    // An x86 mark wins even in a name that also carries arm64, while aarch64 is passed over.
    EXPECT_EQ(named({"game-linux-aarch64.zip", "game-linux-arm64-x64.zip"}), "game-linux-arm64-x64.zip");
    // A tarball and a Windows build are both passed over.
    EXPECT_EQ(named({"game-linux-x64.tar.gz", "game-windows-x64.zip"}), "");
    // amd64 counts as x86.
    EXPECT_EQ(named({"game-linux-amd64.zip"}), "game-linux-amd64.zip");
}

} // namespace
} // namespace kestrun::github
