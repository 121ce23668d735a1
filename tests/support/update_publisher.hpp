#pragma once

#include "core/json_write.hpp"
#include "core/static_config.hpp"
#include "support/https_server.hpp"
#include "support/minisign_keys.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrun::test {

// What the feed offers: a package signed by some key, perhaps tampered with on the way.
struct Release {
    std::string version = "0.4.0";
    json::Json notes = "Faster starts."; // a discarded value leaves "notes" out
    std::string package = std::string("\177ELF the new launcher\0\377\376", 24);
    const MinisignKeys* signer = nullptr; // none: the publisher's own key
    // What the signature's trusted comment says; none: what scripts/sign-update writes for `version`.
    std::optional<std::string> trusted_comment = std::nullopt;
    bool tamper_package = false;
    bool tamper_trusted_comment = false;
};

// A launcher update feed on a local HTTPS server, with a throwaway key pair of its own.
class UpdatePublisher {
public:
    static constexpr const char* feed_path = "/launcher/updater/latest.json";
    static constexpr const char* package_path = "/downloads/kestrun-launcher";

    explicit UpdatePublisher(std::filesystem::path folder);

    // The server's answers for a release, for a test to change before it sets them.
    json::Json routes_for(const Release& release) const;
    void publish(const Release& release) { server.set_routes(routes_for(release)); }

    // The paths asked for so far, in order.
    std::vector<std::string> requested_paths() const;

    // The launcher's configuration aimed at this feed, with an install that replaces the target.
    app::StaticConfig launcher_config(const std::filesystem::path& target) const;

    // kestrun-headless's flags that aim it at this feed and make an install replace the target.
    std::vector<std::string> headless_flags(const std::filesystem::path& target) const;

    HttpsServer server;
    MinisignKeys keys;

private:
    std::filesystem::path m_folder;
};

} // namespace kestrun::test
