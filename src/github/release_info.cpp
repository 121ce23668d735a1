/*
 * Turns fetched releases into the rows of the page's release list: a date cut to its first ten
 * characters, a short summary of the notes, the download that suits this system and the folder id
 * of an installed build. The UTF-8 helpers count a character at each byte that is not a
 * continuation byte (10xxxxxx), so a cut never splits one.
 */
#include "github/release_info.hpp"

#include "core/text.hpp"
#include "versions/build_refs.hpp"
#include "versions/manifest.hpp"

#include <fmt/format.h>

namespace kestrun::github {

namespace {

constexpr std::size_t summary_lines = 3;
constexpr std::size_t summary_limit = 160;

// The first characters (Unicode scalar values) of valid UTF-8 text, the whole text when it is shorter.
std::string_view first_characters(std::string_view text, std::size_t count)
{
    std::size_t at = 0;
    // Each pass steps over one lead byte and its continuation bytes; for a two-byte character
    // followed by a one-byte one, a count of 1 ends `at` at 2.
    for (; at < text.size() && count > 0; --count)
        for (++at; at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;)
            ++at;
    return text.substr(0, at);
}

std::size_t character_count(std::string_view text)
{
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A line of the notes without the marks of a list item or heading ("## ", "* ", "- ", a rule of "---").
std::string_view next_change_line(std::string_view line)
{
    line = trim_unicode(line);
    // find_first_not_of gives npos for a line made only of marks, such as "---"; min turns that
    // into the whole line, which leaves it empty.
    line.remove_prefix(std::min(line.find_first_not_of(" #*-"), line.size()));
    return trim_unicode(line);
}

std::optional<std::string> installed_id(const GhRelease& release, const fs::path& official_folder,
                                        std::string_view game)
{
    std::error_code ignored;
    auto folder_id = fmt::format("{}-{}", game, release.tag_name);
    // An install under <game>-<tag> is found by its manifest alone; otherwise a folder named by
    // the bare tag counts only when the tag is a valid id and its manifest names this game.
    if (fs::is_regular_file(official_folder / folder_id / versions::manifest_file, ignored))
        return folder_id;
    const auto& tag = release.tag_name;
    if (!versions::is_valid_version_id(tag))
        return std::nullopt;
    auto manifest = versions::read_manifest(official_folder / tag);
    if (manifest && manifest->game == game)
        return tag;
    return std::nullopt;
}

} // namespace

json::Json release_info_json(const ReleaseInfo& info)
{
    return {{"version", info.version},          {"date", info.date},
            {"changes", info.changes},          {"url", info.url},
            {"prerelease", info.prerelease},    {"asset", info.asset ? asset_json(*info.asset) : json::Json()},
            {"installed", info.id.has_value()}, {"id", info.id ? json::Json(*info.id) : json::Json()}};
}

std::string changes_summary(std::string_view body)
{
    std::string summary;
    std::size_t taken = 0;
    while (!body.empty() && taken < summary_lines) {
        auto end = std::min(body.find('\n'), body.size());
        auto line = next_change_line(body.substr(0, end));
        // min keeps the last line, which has no feed, from stepping past the end.
        body.remove_prefix(std::min(end + 1, body.size()));
        if (line.empty())
            continue;
        // Lines after the first are joined with a middle dot.
        summary += taken++ ? " \u00B7 " : "";
        summary += line;
    }
    // Over 160 characters, 157 are kept and an ellipsis is added, giving 158.
    if (character_count(summary) > summary_limit)
        return std::string(first_characters(summary, summary_limit - 3)) + "\u2026";
    return summary;
}

std::optional<ReleaseInfo> next_release_info(std::span<const GhRelease>& releases, const fs::path& official_folder,
                                             std::string_view game)
{
    while (!releases.empty() && releases.front().draft)
        releases = releases.subspan(1);
    if (releases.empty())
        return std::nullopt;
    const auto& release = releases.front();
    releases = releases.subspan(1);
    return ReleaseInfo{
        .version = release.tag_name,
        .date = std::string(first_characters(release.published_at.value_or(""), 10)),
        .changes = changes_summary(release.body.value_or("")),
        .url = release.html_url,
        .prerelease = release.prerelease,
        .asset = pick_asset(release.assets),
        .id = installed_id(release, official_folder, game),
    };
}

} // namespace kestrun::github
