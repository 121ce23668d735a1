#include "updates/update_check.hpp"

#include "core/app.hpp"
#include "support/memory_limit.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"
#include "support/update_publisher.hpp"
#include "updates/launcher_update.hpp"

#include <gtest/gtest.h>

namespace kestrun::updates {
namespace {

using test::Release;
using test::UpdatePublisher;

// The feed is not signed: whoever can change it can aim the check at an answer without end. Held whole,
// such an answer would end the launcher; the check must end with its one line instead.
TEST(UpdateBodyLimits, AFeedOrPackageWithoutEndEndsTheCheckAndStoresNothing)
{
    if (!test::address_space_limits_work)
        GTEST_SKIP() << "no address-space limit under AddressSanitizer";
    test::TempDir dir;
    UpdatePublisher feed{dir / "feed"};
    test::RecordingHost host{[](const json::Json&) {}};
    const std::string feed_too_large = "the update feed is larger than 1 MiB";
    const std::string package_too_large = "the update package is larger than 256 MiB";
    // Announces 4 GiB and sends nothing: refused at once, not after the stall limit.
    const json::Json announced = {{"zeros", std::uint64_t(1) << 32}, {"stall_after", 0}};
    const json::Json endless = {{"endless", true}};
    struct Case {
        std::string path;
        json::Json route;
        std::string message;
    };
    const Case cases[] = {
        {UpdatePublisher::feed_path, endless, feed_too_large},
        {UpdatePublisher::feed_path, announced, feed_too_large},
        {UpdatePublisher::package_path, endless, package_too_large},
        {UpdatePublisher::package_path, announced, package_too_large},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + c.route.dump());
        auto routes = feed.routes_for(Release());
        routes[c.path] = c.route;
        feed.server.set_routes(routes);
        auto config = feed.launcher_config(dir / "installed" / "kestrun-launcher");
        config.network_limits = {std::chrono::seconds(5), std::chrono::seconds(5)};
        App app(host, config);
        std::string line;
        {
            test::AddressSpaceHeadroom limit(std::uint64_t(1) << 30);
            testing::internal::CaptureStderr();
            run_update_check(app);
            line = testing::internal::GetCapturedStderr();
        }
        EXPECT_EQ(line, "[kestrun-launcher] update check: " + c.message + "\n");
        EXPECT_FALSE(pending_update_notice(app.launcher_update()));
    }
}

} // namespace
} // namespace kestrun::updates
