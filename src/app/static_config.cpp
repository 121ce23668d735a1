/*
 * Builds the launcher's fixed configuration as one value: the names and description it runs,
 * packages and shows itself under, the version from whatever KESTRUN_VERSION expands to, where the
 * updater finds its feed, the GitHub API base, and no extra certificate file.
 */
#include "app/static_config.hpp"

namespace kestrun::app {

// A fresh value on each call; designated initializers must follow the order in which StaticConfig
// declares its fields, or the build fails.
StaticConfig build_static_config()
{
    return StaticConfig{
        .identity =
            {
                .product_name = "Kestrun Launcher",
                .executable_name = "kestrun-launcher",
                .version = KESTRUN_VERSION,
                .identifier = "com.kestrun.launcher",
                .package_name = "kestrun-launcher",
                .maker = "Kestrun contributors",
                .description = "Launcher for Kestrun: installs game data from your own disc image and starts the game",
            },
        .updater =
            {
                .endpoint = "https://updates.kestrun.dev/launcher/updater/latest.json",
                .public_key = "", // set with the key pair of our own
            },
        .github_api_base = "https://api.github.com",
        .extra_ca_file = std::nullopt,
    };
}

} // namespace kestrun::app
