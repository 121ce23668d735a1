#include "updates/update_check.hpp"

#include "core/app.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"
#include "support/update_publisher.hpp"
#include "updates/launcher_update.hpp"

#include <gtest/gtest.h>

namespace kestrun::updates {
namespace {

using test::Release;
using test::UpdatePublisher;
using namespace std::chrono_literals;

// The update check runs on a thread of its own every few hours; a feed or a package that falls silent
// must end it like any other failure.
TEST(UpdateTimeLimits, ASilentFeedOrPackageEndsTheCheck)
{
    test::TempDir dir;
    UpdatePublisher feed{dir / "feed"};
    test::RecordingHost host{[](const json::Json&) {}};
    const std::string too_slow = "Operation too slow. Less than 1 bytes/sec transferred the last 1 seconds";
    struct Case {
        std::string endpoint;
        std::string stalled_path;
        https::TimeLimits limits;
        std::string message;
    };
    // Each case shortens only the limit it is about: a loaded machine may take over a second to shake hands.
    const Case cases[] = {
        {feed.server.silent_base() + UpdatePublisher::feed_path, "", {1s, 30s}, "SSL connection timeout"},
        {feed.server.url(UpdatePublisher::feed_path), UpdatePublisher::feed_path, {30s, 1s}, too_slow},
        {feed.server.url(UpdatePublisher::feed_path), UpdatePublisher::package_path, {30s, 1s}, too_slow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoint + " " + c.stalled_path);
        auto routes = feed.routes_for(Release());
        if (!c.stalled_path.empty())
            routes[c.stalled_path]["stall_after"] = 0;
        feed.server.set_routes(routes);
        auto config = feed.launcher_config(dir / "installed" / "kestrun-launcher");
        config.updater.endpoint = c.endpoint;
        config.network_limits = c.limits;
        App app(host, config);
        auto checked = check_for_launcher_update(app);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), c.message);
        std::lock_guard guard(app.launcher_update().lock);
        EXPECT_FALSE(app.launcher_update().pending);
    }
}

// A feed that trickles stays above the stall floor for ever, so it must come whole within its own time; the
// package is a download, whose time grows with its size, and has the stall limit alone.
TEST(UpdateTimeLimits, ATricklingFeedEndsTheCheckButATricklingPackageMayTakeItsTime)
{
    test::TempDir dir;
    UpdatePublisher feed{dir / "feed"};
    test::RecordingHost host{[](const json::Json&) {}};
    struct Case {
        std::string trickled_path;
        int bytes_a_second;
        bool stored;
    };
    // The feed (some 250 bytes) would take half a minute at its rate; the package (24 bytes) takes 6 s, twice
    // the documents' limit. The limit leaves the untrickled feed time for its handshake on a loaded machine.
    const Case cases[] = {
        {UpdatePublisher::feed_path, 8, false},
        {UpdatePublisher::package_path, 4, true},
    };
    for (const auto& [trickled_path, bytes_a_second, stored] : cases) {
        SCOPED_TRACE(trickled_path);
        auto routes = feed.routes_for(Release());
        routes[trickled_path]["trickle"] = bytes_a_second;
        feed.server.set_routes(routes);
        auto config = feed.launcher_config(dir / "installed" / "kestrun-launcher");
        config.network_limits = {30s, 30s, 3s};
        App app(host, config);
        auto checked = check_for_launcher_update(app);
        EXPECT_EQ(checked.ok(), stored) << (checked ? "" : checked.error());
        if (!checked) {
            // curl's own text; it counts the milliseconds it took to notice, a few or more past the limit under load.
            EXPECT_TRUE(checked.error().starts_with("Operation timed out after ")) << checked.error();
        }
        EXPECT_EQ(pending_update_notice(app.launcher_update()).has_value(), stored);
    }
}

} // namespace
} // namespace kestrun::updates
