#include "core/static_config.hpp"

#include "core/config_overrides.hpp"

namespace kestrun::app {

StaticConfig build_static_config()
{
    StaticConfig config{
        .identity =
            {
                .product_name = KESTRUN_PRODUCT_NAME,
                .executable_name = KESTRUN_EXECUTABLE_NAME,
                .version = KESTRUN_VERSION,
                .identifier = KESTRUN_IDENTIFIER,
                .package_name = KESTRUN_PACKAGE_NAME,
                .maker = KESTRUN_MAKER,
                .description = KESTRUN_DESCRIPTION,
            },
        .updater =
            {
                .endpoint = "https://updates.kestrun.dev/launcher/updater/latest.json",
                // minisign public key 10FE44DA06505A5F; its secret key is kept by the release maintainers.
                .public_key = "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMTBGRTQ0REEwNjUwNUE1RgpSV1JmV2xBRzJr"
                              "VCtFRjNtMks5RkFRY0F0RXRJY3pHM2VXaEQ2dWlCbWtpQU9LZW9TTHVKa0pjQgo=",
                .install_target = std::nullopt,
            },
        .github_api_base = "https://api.github.com",
        .extra_ca_file = std::nullopt,
        .network_limits = {},
    };
    // Only a test build has any: they aim it at local servers (see cmake/built_in_settings.cmake).
    apply_config_flags(config,
#include "built_in_flags.inc"
    );
    return config;
}

} // namespace kestrun::app
