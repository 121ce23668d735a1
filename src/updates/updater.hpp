#pragma once

#include "core/files.hpp"
#include "core/https.hpp"
#include "core/static_config.hpp"
#include "updates/minisign.hpp"
#include "updates/semantic_version.hpp"
#include "updates/update_feed.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrun::updates {

// The release a check offered: what the page is told, where its package is, and the file it replaces.
struct Update {
    std::string version;
    std::optional<std::string> notes;
    FeedPackage package;
    fs::path target;
};

// The self-update component: the feed and the key of the static configuration, against the running version.
class Updater {
public:
    static Result<Updater> create(const app::StaticConfig& config);

    // An update only when the feed's version is strictly greater than the running one (never a
    // downgrade) and is the version that the package's signature names in its trusted comment.
    Result<std::optional<Update>> check() const;

    // The package's bytes, once its signature has verified against the update key.
    Result<std::vector<std::uint8_t>> download(const Update& update) const;

private:
    Updater(const app::StaticConfig& config, SemanticVersion running, MinisignKey key, fs::path target);
    // The feed is a small document with a time limit of its own; the package has the stall limit alone.
    https::Request request(const std::string& url, bool document) const;

    std::string m_endpoint;
    std::optional<fs::path> m_extra_ca_file;
    https::TimeLimits m_limits;
    SemanticVersion m_running;
    MinisignKey m_key;
    fs::path m_target;
};

// The program file that an update replaces.
fs::path update_target(const app::StaticConfig& config);

// Puts the verified package in the place of the program it updates.
Result<void> install_update(const Update& update, std::span<const std::uint8_t> bytes);

} // namespace kestrun::updates
