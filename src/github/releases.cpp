/*
 * Fetches a repository's release list from the GitHub REST API and chooses which asset of a
 * release to download. fetch_releases checks the owner and repository names and asks for the first
 * page of fifty releases, with a cap on the body size. It turns transport and status failures into
 * messages and hands the body to parse_releases. pick_asset keeps only a release's Linux .zip
 * assets and prefers one marked x86-64.
 */
#include "github/releases.hpp"

#include "core/https.hpp"
#include "core/text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace kestrun::github {

const char* const feed_name_message = "Owner and repository may only contain letters, digits, '-', '_' and '.'";

namespace {

// Fifty releases take a few hundred KiB at most, notes and assets included: an answer far beyond
// that is no release list, and is not held in memory.
constexpr std::uint64_t release_list_limit = 8 << 20;
// 8 << 20 is 8,388,608 bytes, the 8 MiB this message names, so the two must change together.
const char* const release_list_too_large = "GitHub answered more than 8 MiB";

} // namespace

json::Json asset_json(const GhAsset& asset)
{
    return {{"name", asset.name}, {"size", asset.size}, {"browser_download_url", asset.browser_download_url}};
}

bool is_valid_feed_name(std::string_view text)
{
    // Empty text fails before the scan. Each character must be an ASCII letter, digit, '-', '_' or
    // '.', so "my.repo" passes while "my/repo" and "my repo" fail.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.';
    });
}

std::string user_agent_header(const app::StaticConfig& config)
{
    return fmt::format("User-Agent: {}/{}", config.identity.executable_name, config.identity.version);
}

Result<std::vector<GhRelease>> fetch_releases(const app::StaticConfig& config, const OfficialSettings& feed)
{
    // Both names are checked before they are formatted into the request path.
    if (!is_valid_feed_name(feed.owner) || !is_valid_feed_name(feed.repo))
        return fail(feed_name_message);
    https::Request request{
        .url = fmt::format("{}/repos/{}/{}/releases?per_page=50", config.github_api_base, feed.owner, feed.repo),
        .headers = {user_agent_header(config), "Accept: application/vnd.github+json"},
        .extra_ca_file = config.extra_ca_file,
        .limits = config.network_limits,
        .document = true,
    };
    std::string body;
    // The body is collected chunk by chunk, and limited_body stops it with release_list_too_large
    // once the cap is passed.
    auto outcome = https::get(request, https::limited_body({release_list_limit, release_list_too_large},
                                                           [&](std::string_view chunk) { body += chunk; }));
    // Without a response head no answer arrived at all, so the failure is reported as GitHub being
    // unreachable.
    if (!outcome.head)
        return fail(fmt::format("Could not reach GitHub: {}", outcome.failure->text));
    // The body is read whole before the status counts: a broken body is reported even for a 404.
    if (outcome.failure)
        return fail(outcome.failure->text);
    auto status = outcome.head->status;
    // A 404 is read as a repository with no public releases rather than as an API failure.
    if (status == 404)
        return fail(fmt::format("No public releases yet ({}/{} is not public).", feed.owner, feed.repo));
    if (status < 200 || status > 299)
        return fail(fmt::format("GitHub answered {}", https::status_text(status)));
    // A body that is not UTF-8 goes through utf8_lossy before parsing instead of being rejected.
    if (!is_utf8(body))
        body = utf8_lossy(body);
    return parse_releases(body);
}

namespace {

// True when any of the words occurs anywhere in text. An empty word list gives false.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> words)
{
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view word) { return text.find(word) != std::string_view::npos; });
}

} // namespace

std::optional<GhAsset> pick_asset(const std::vector<GhAsset>& assets)
{
    // Each Linux .zip is kept with its lowercased name, so the passes below match regardless of
    // case and in asset order.
    std::vector<std::pair<std::string, const GhAsset*>> candidates;
    for (const auto& asset : assets)
        if (auto lower = ascii_lower(asset.name); lower.ends_with(".zip") && contains_any(lower, {"linux"}))
            candidates.emplace_back(std::move(lower), &asset);
    for (const auto& [lower, asset] : candidates)
        if (contains_any(lower, {"x86_64", "x64", "amd64"}))
            return *asset;
    // Second choice is a Linux .zip that names no architecture. For "app-linux-arm64.zip" and
    // "App-Linux.zip", the first pass finds nothing and this pass returns "App-Linux.zip".
    for (const auto& [lower, asset] : candidates)
        if (!contains_any(lower, {"aarch64", "arm64", "x86_64", "x64", "amd64"}))
            return *asset;
    // Reached when there is no Linux .zip, or when each one is marked for Arm.
    return std::nullopt;
}

} // namespace kestrun::github
