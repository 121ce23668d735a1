/*
 * Drives the launcher's update check against a local publishing server. The fixture builds a
 * config whose endpoint, public key, install target and CA file all point at that server. It
 * records every host event under a mutex, since the check may emit from another thread. The tests
 * cover a newer version being downloaded, stored as pending and announced once; an equal or lower
 * version causing only a feed fetch; each failure printing exactly one stderr line and leaving the
 * slot empty; and no request at all while an update is pending.
 */
#include "updates/update_check.hpp"

#include "core/app.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"
#include "support/update_publisher.hpp"
#include "updates/launcher_update.hpp"

#include <gtest/gtest.h>

namespace kestrun::updates {
namespace {

using test::MinisignKeys;
using test::Release;
using test::UpdatePublisher;

// The publisher is built from dir, so dir must stay declared before it; each test gets a fresh
// directory and publisher.
class UpdateCheckTest : public ::testing::Test {
protected:
    test::TempDir dir;
    UpdatePublisher feed{dir / "feed"};

    // Guards host_lines, which the host callback may append to from the check's thread while the
    // test reads them.
    std::mutex host_lock;
    std::vector<json::Json> host_lines;
    test::RecordingHost host{[this](const json::Json& line) {
        std::lock_guard guard(host_lock);
        host_lines.push_back(line);
    }};

    // Starts from the built-in static config and overrides only the updater and extra CA settings,
    // so a test can still edit the result before building an App.
    app::StaticConfig config()
    {
        auto config = app::build_static_config();
        config.updater.endpoint = feed.server.url(UpdatePublisher::feed_path);
        config.updater.public_key = feed.keys.public_key_setting();
        config.updater.install_target = dir / "installed" / "kestrun-launcher";
        config.extra_ca_file = feed.server.ca_file();
        return config;
    }

    // Returns a copy taken under the lock, so comparisons do not race with later appends.
    std::vector<json::Json> events()
    {
        std::lock_guard guard(host_lock);
        return host_lines;
    }
};

TEST_F(UpdateCheckTest, ANewerVersionIsDownloadedStoredAndAnnounced)
{
    struct Case {
        std::string version;
        json::Json notes;
        json::Json payload_notes;
    };
    // Each case pairs the notes in the feed with the notes expected in the event. A discarded JSON
    // value means the field is left out, and both an absent field and null must come out as null.
    const Case cases[] = {
        {"0.4.0", "Faster starts.", "Faster starts."},
        {"0.3.1-beta.1", nullptr, nullptr},
        {"1.0.0+build.5", json::Json(json::Json::value_t::discarded), nullptr}, // no "notes" at all
    };
    for (const auto& [version, notes, payload_notes] : cases) {
        SCOPED_TRACE(version);
        // The fixture outlives the loop, so earlier events are cleared. Each App is new, so its
        // pending slot starts empty.
        host_lines.clear();
        feed.publish({.version = version, .notes = notes});
        App app(host, config());
        auto checked = check_for_launcher_update(app);
        ASSERT_TRUE(checked) << checked.error();

        json::Json payload = {{"version", version}, {"notes", payload_notes}};
        // Exactly one update-ready event is expected, carrying the version as published, build
        // metadata included.
        EXPECT_EQ(events(), std::vector<json::Json>({{{"event", "launcher://update-ready"}, {"payload", payload}}}));
        // The pending slot is read under its lock, the same lock the check holds when it fills the
        // slot.
        std::lock_guard guard(app.launcher_update().lock);
        ASSERT_TRUE(app.launcher_update().pending);
        const auto& pending = *app.launcher_update().pending;
        // The stored bytes must equal the package the publisher served, byte for byte.
        EXPECT_EQ(std::string(pending.bytes.begin(), pending.bytes.end()), Release().package);
        EXPECT_EQ(pending.version, version);
    }
}

TEST_F(UpdateCheckTest, TheRunningVersionAndLowerOnesAreNoUpdate)
{
    // The running version here is 0.3.0. A different build tag has equal precedence and a
    // prerelease of it is lower, so neither counts as newer.
    for (const char* version : {"0.3.0", "0.3.0+other-build", "0.3.0-rc.9", "0.2.99", "0.0.1"}) {
        SCOPED_TRACE(version);
        feed.publish({.version = version});
        App app(host, config());
        testing::internal::CaptureStderr();
        run_update_check(app);
        // A version that is not newer is a quiet outcome: no stderr line, no event and nothing
        // stored.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(events(), std::vector<json::Json>());
        EXPECT_FALSE(pending_update_notice(app.launcher_update()));
    }
    // Only the feed was asked: no package is fetched for a version that is not newer.
    EXPECT_EQ(feed.requested_paths(), std::vector<std::string>(5, UpdatePublisher::feed_path));
}

TEST_F(UpdateCheckTest, EachFailureIsOneLineAndLeavesTheSlotEmpty)
{
    // A second key pair whose signature must be rejected; the message must name both key ids.
    MinisignKeys stranger(dir / "stranger");
    // Serves the default release's routes minus one path, so a request for that path gets a 404.
    auto without = [&](const char* path) {
        auto routes = feed.routes_for({});
        routes.erase(path);
        feed.server.set_routes(routes);
    };
    struct Case {
        std::string name;
        std::function<void(app::StaticConfig&)> arrange;
        std::string error; // empty: the client's own text
    };
    const Case cases[] = {
        {"another key", [&](auto&) { feed.publish({.signer = &stranger}); },
         "the package was signed with the key " + stranger.key_id() + ", not with the update key " +
             feed.keys.key_id()},
        {"tampered package", [&](auto&) { feed.publish({.tamper_package = true}); },
         "the package signature does not verify"},
        {"tampered trusted comment", [&](auto&) { feed.publish({.tamper_trusted_comment = true}); },
         "the trusted comment of the package signature does not verify"},
        {"an older package passed off as newer",
         [&](auto&) {
             // The feed claims 9.9.9, but the signed trusted comment says 0.2.0. The check must go
             // by the signed version and refuse the package.
             feed.publish(
                 {.version = "9.9.9", .trusted_comment = "timestamp:1700000000\tfile:kestrun-launcher\tversion:0.2.0"});
         },
         "the update feed offers version 9.9.9, but its package signature names version 0.2.0"},
        {"a signature that names no version",
         [&](auto&) { feed.publish({.trusted_comment = "timestamp:1700000000 file:kestrun-launcher"}); },
         "the package signature names no version"},
        {"feed not found", [&](auto&) { without(UpdatePublisher::feed_path); },
         "Update feed request failed with status: 404 Not Found"},
        {"package not found", [&](auto&) { without(UpdatePublisher::package_path); },
         "Download request failed with status: 404 Not Found"},
        {"no package for this platform",
         [&](auto&) {
             // Rewrites the served feed so that its only package is filed under another platform
             // key, with the entry itself left valid.
             auto routes = feed.routes_for({});
             auto& document = routes[UpdatePublisher::feed_path]["body"];
             auto other = json::Json::parse(document.get<std::string>());
             other["packages"] = {{"linux-other", other["packages"][platform_key()]}};
             document = other.dump();
             feed.server.set_routes(routes);
         },
         std::string("the update feed has no package for ") + std::string(platform_key())},
        {"unusable update key", [&](auto& config) { config.updater.public_key = "RWRfWlAG2kT+EF3m"; },
         "the update key is not a minisign public key"},
        {"unreachable feed", [&](auto& config) { config.updater.endpoint = "https://127.0.0.1:1/updater/latest.json"; },
         ""},
    };
    // Each case republishes a valid release first, so only the arrangement differs from a
    // successful check.
    for (const auto& [name, arrange, error] : cases) {
        SCOPED_TRACE(name);
        feed.publish({});
        auto settings = config();
        arrange(settings);
        App app(host, settings);
        testing::internal::CaptureStderr();
        run_update_check(app);
        auto line = testing::internal::GetCapturedStderr();
        // An empty expected text means the message comes from the network client and is not fixed.
        // Only its shape is checked: the prefix, some text after it, and exactly one newline.
        if (error.empty()) {
            EXPECT_TRUE(line.starts_with("[kestrun-launcher] update check: ")) << line;
            EXPECT_GT(line.size(), std::string("[kestrun-launcher] update check: \n").size()) << line;
            EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
        } else {
            EXPECT_EQ(line, "[kestrun-launcher] update check: " + error + "\n");
        }
        EXPECT_EQ(events(), std::vector<json::Json>());
        EXPECT_FALSE(pending_update_notice(app.launcher_update()));
    }
}

TEST_F(UpdateCheckTest, NoRequestWhileAnUpdateIsPending)
{
    feed.publish({.version = "0.5.0"});
    App app(host, config());
    // Fills the slot by hand with a pending 0.4.0 while the feed offers 0.5.0. The check must
    // still succeed without any request and leave the existing pending update in place.
    app.launcher_update().pending = PendingUpdate{{}, "0.4.0", std::nullopt, {}};
    ASSERT_TRUE(check_for_launcher_update(app));
    EXPECT_EQ(feed.requested_paths(), std::vector<std::string>());
    EXPECT_EQ(events(), std::vector<json::Json>());
    EXPECT_EQ(pending_update_notice(app.launcher_update())->version, "0.4.0");
}

} // namespace
} // namespace kestrun::updates
