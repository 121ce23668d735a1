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
        std::string message;
    };
    const Case cases[] = {
        {feed.server.silent_base() + UpdatePublisher::feed_path, "", "SSL connection timeout"},
        {feed.server.url(UpdatePublisher::feed_path), UpdatePublisher::feed_path, too_slow},
        {feed.server.url(UpdatePublisher::feed_path), UpdatePublisher::package_path, too_slow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoint + " " + c.stalled_path);
        auto routes = feed.routes_for(Release());
        if (!c.stalled_path.empty())
            routes[c.stalled_path]["stall_after"] = 0;
        feed.server.set_routes(routes);
        auto config = app::build_static_config();
        config.updater.endpoint = c.endpoint;
        config.updater.public_key = feed.keys.public_key_setting();
        config.updater.install_target = dir / "installed" / "kestrun-launcher";
        config.extra_ca_file = feed.server.ca_file();
        config.network_limits = {std::chrono::seconds(1), std::chrono::seconds(1)};
        App app(host, config);
        auto checked = check_for_launcher_update(app);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), c.message);
        std::lock_guard guard(app.launcher_update().lock);
        EXPECT_FALSE(app.launcher_update().pending);
    }
}

} // namespace
} // namespace kestrun::updates
