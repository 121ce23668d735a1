#include "updates/updater.hpp"

#include "core/https.hpp"
#include "updates/self_install.hpp"

#include <fmt/format.h>

#include <string_view>
#include <vector>

namespace kestrun::updates {

namespace {

// Far above any real feed or launcher: an answer beyond these is no update, and is not held in memory.
const https::BodyLimit feed_limit{1 << 20, "the update feed is larger than 1 MiB"};
const https::BodyLimit package_limit{256 << 20, "the update package is larger than 256 MiB"};

// The whole body of a successful answer; an answer status outside 200 to 299 is refused with the
// status after `refusal`.
Result<std::vector<std::uint8_t>> fetch(const https::Request& request, const https::BodyLimit& limit,
                                        std::string_view refusal)
{
    std::vector<std::uint8_t> body;
    auto receiver = https::limited_body(
        limit, [&](std::string_view chunk) { body.insert(body.end(), chunk.begin(), chunk.end()); },
        [&](const https::Head& head) -> Result<void> {
            if (head.status < 200 || head.status > 299)
                return fail(std::string(refusal) + https::status_text(head.status));
            return {};
        });
    auto outcome = https::get(request, receiver);
    if (outcome.failure)
        return fail(std::move(outcome.failure->text));
    return body;
}

// The versions that a trusted comment names, written by the publisher as a field `version:<v>`
// among others separated by tabs.
std::vector<std::string_view> versions_named_in(std::string_view comment)
{
    constexpr std::string_view prefix = "version:";
    std::vector<std::string_view> versions;
    while (true) {
        auto end = comment.find('\t');
        auto field = comment.substr(0, end);
        if (field.starts_with(prefix))
            versions.push_back(field.substr(prefix.size()));
        if (end == std::string_view::npos)
            return versions;
        comment.remove_prefix(end + 1);
    }
}

// The feed's own version is not signed, so a feed could pass an older package off as newer; the
// signature's trusted comment is signed and must name exactly the version the feed offers.
Result<void> check_signed_version(const MinisignKey& key, const UpdateFeed& feed)
{
    auto comment = TRY(verified_trusted_comment(key, feed.package.signature));
    auto versions = versions_named_in(comment);
    if (versions.empty())
        return fail("the package signature names no version");
    for (auto version : versions)
        if (version != feed.version)
            return fail(fmt::format("the update feed offers version {}, but its package signature names version {}",
                                    feed.version, version));
    return {};
}

} // namespace

Updater::Updater(const app::StaticConfig& config, SemanticVersion running, MinisignKey key, fs::path target)
    : m_endpoint(config.updater.endpoint), m_extra_ca_file(config.extra_ca_file), m_limits(config.network_limits),
      m_running(std::move(running)), m_key(key), m_target(std::move(target))
{
}

https::Request Updater::request(const std::string& url, bool document) const
{
    return {.url = url, .headers = {}, .extra_ca_file = m_extra_ca_file, .limits = m_limits, .document = document};
}

Result<Updater> Updater::create(const app::StaticConfig& config)
{
    if (!config.updater.endpoint.starts_with("https://"))
        return fail(fmt::format("the update endpoint {} is not an https address", config.updater.endpoint));
    auto running = SemanticVersion::parse(config.identity.version);
    if (!running)
        return fail(fmt::format("the running version {}", running.error()));
    auto key = TRY(read_public_key(config.updater.public_key));
    return Updater(config, std::move(running).value(), key, update_target(config));
}

Result<std::optional<Update>> Updater::check() const
{
    auto body = TRY(fetch(request(m_endpoint, true), feed_limit, "Update feed request failed with status: "));
    auto feed = TRY(read_update_feed(std::string_view(reinterpret_cast<const char*>(body.data()), body.size())));
    auto offered = SemanticVersion::parse(feed.version);
    if (!offered)
        return fail(fmt::format("the update feed's version {}", offered.error()));
    if (*offered <= m_running)
        return std::optional<Update>();
    TRY(check_signed_version(m_key, feed));
    return std::optional(Update{std::move(feed.version), std::move(feed.notes), std::move(feed.package), m_target});
}

Result<std::vector<std::uint8_t>> Updater::download(const Update& update) const
{
    auto bytes = TRY(fetch(request(update.package.url, false), package_limit, "Download request failed with status: "));
    TRY(verify_signature(m_key, bytes, update.package.signature));
    return bytes;
}

fs::path update_target(const app::StaticConfig& config)
{
    return config.updater.install_target.value_or(running_program());
}

Result<void> install_update(const Update& update, std::span<const std::uint8_t> bytes)
{
    return replace_executable(update.target, bytes);
}

} // namespace kestrun::updates
