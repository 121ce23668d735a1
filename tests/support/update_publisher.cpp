/*
 * Serves a launcher release from a local HTTPS server. routes_for writes the package under the
 * folder and signs it with the publisher's keys or the release's signer. It may spoil the package
 * or the signature after signing, and returns routes for the feed JSON and the package file. The
 * other methods aim a launcher config or headless flags at that feed, and report what the server
 * was asked for.
 */
#include "support/update_publisher.hpp"

#include "support/temp_dir.hpp"
#include "updates/update_feed.hpp"

namespace kestrun::test {

namespace fs = std::filesystem;

// keys is built from folder before m_folder takes it by move, which works only because keys is
// declared before m_folder.
UpdatePublisher::UpdatePublisher(fs::path folder) : keys(folder / "keys"), m_folder(std::move(folder)) {}

json::Json UpdatePublisher::routes_for(const Release& release) const
{
    auto file = m_folder / "published" / "kestrun-launcher";
    write_text(file, release.package);
    auto comment =
        release.trusted_comment.value_or("timestamp:1700000000\tfile:kestrun-launcher\tversion:" + release.version);
    auto signature = (release.signer ? *release.signer : keys).sign(file, comment);
    // The package is rewritten after signing, so the signature covers the original bytes and no
    // longer matches.
    if (release.tamper_package)
        write_text(file, release.package + "!");
    // Changes the first "timestamp:1" (11 characters) in the signature text, so the trusted
    // comment no longer matches its global signature.
    if (release.tamper_trusted_comment)
        signature.replace(signature.find("timestamp:1"), 11, "timestamp:2");
    json::Json package = {{"url", server.url(package_path)}, {"signature", signature}};
    json::Json feed = {{"version", release.version},
                       {"published", "2026-05-01T12:00:00Z"},
                       {"packages", {{updates::platform_key(), package}}}};
    if (!release.notes.is_discarded())
        feed["notes"] = release.notes;
    return {{feed_path, {{"body", feed.dump()}}}, {package_path, {{"body_file", file.string()}}}};
}

std::vector<std::string> UpdatePublisher::requested_paths() const
{
    std::vector<std::string> paths;
    for (const auto& request : server.requests())
        paths.push_back(request["path"].get<std::string>());
    return paths;
}

app::StaticConfig UpdatePublisher::launcher_config(const fs::path& target) const
{
    auto config = app::build_static_config();
    config.updater.endpoint = server.url(feed_path);
    config.updater.public_key = keys.public_key_setting();
    config.updater.install_target = target;
    config.extra_ca_file = server.ca_file();
    return config;
}

std::vector<std::string> UpdatePublisher::headless_flags(const fs::path& target) const
{
    return {"--update-feed",   server.url(feed_path), "--update-key", keys.public_key_setting(),
            "--update-target", target.string(),       "--ca-file",    server.ca_file().string()};
}

} // namespace kestrun::test
