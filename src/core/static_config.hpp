#pragma once

#include "core/https.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace kestrun::app {

struct Identity {
    std::string product_name;
    std::string executable_name;
    std::string version;
    std::string identifier;
    std::string package_name;
    std::string maker;
    std::string description;
};

struct UpdaterSettings {
    std::string endpoint;   // the https address of the feed document
    std::string public_key; // base64 of a whole minisign public key file
    // The file an install replaces; nothing means the running program itself.
    std::optional<std::filesystem::path> install_target;
};

// The settings compiled into the program that the core reads. The window, the security policy and the
// embedded files are the host's part of the configuration and live beside the host.
struct StaticConfig {
    Identity identity;
    UpdaterSettings updater;
    std::string github_api_base;
    // One more certificate authority to trust. Only the headless driver sets it, to reach a local test server.
    std::optional<std::filesystem::path> extra_ca_file;
    // For every request: the release list, asset downloads, the update feed and its packages.
    https::TimeLimits network_limits;
};

StaticConfig build_static_config();

} // namespace kestrun::app
