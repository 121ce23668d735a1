#include "core/settings.hpp"

#include "core/diagnostics.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <cerrno>

namespace kestrun {

namespace {

// The GitHub account that publishes the official builds of every game.
constexpr const char* official_builds_account = "kestrun-builds";

} // namespace

OfficialSettings OfficialSettings::decode(const json::Value& value)
{
    json::Fields fields(value, "OfficialSettings", {"enabled", "owner", "repo"});
    return {
        fields.optional<bool>("enabled", true),
        fields.optional<std::string>("owner", official_builds_account),
        fields.optional<std::string>("repo", "kestrun"),
    };
}

DevVersionEntry DevVersionEntry::decode(const json::Value& value)
{
    json::Fields fields(value, "DevVersionEntry", {"path"});
    return {fields.required<std::string>("path")};
}

Location Location::decode(const json::Value& value)
{
    json::Fields fields(value, "Location", {"data_root"});
    return {fields.required<std::string>("data_root")};
}

Settings Settings::decode(const json::Value& value)
{
    json::Fields fields(value, "Settings",
                        {"schema", "active_versions", "feeds", "dev_versions", "ntsc_only", "minimize_while_playing",
                         "active_version", "official"});
    Settings settings{
        .schema = fields.optional<std::uint32_t>("schema", 2),
        .active_versions = fields.optional<std::map<std::string, VersionRef>>("active_versions", {}),
        .feeds = fields.optional<std::map<std::string, OfficialSettings>>("feeds", {}),
        .dev_versions = fields.optional<std::vector<DevVersionEntry>>("dev_versions", {}),
        .ntsc_only = fields.optional<bool>("ntsc_only", false),
        .minimize_while_playing = fields.optional<bool>("minimize_while_playing", false),
    };
    // The older single-game form: it applies to nr1 unless the newer keys already say something.
    if (auto legacy = fields.optional<std::optional<VersionRef>>("active_version", std::nullopt))
        settings.active_versions.try_emplace("nr1", *legacy);
    if (auto legacy = fields.optional<std::optional<OfficialSettings>>("official", std::nullopt))
        settings.feeds.try_emplace("nr1", *legacy);
    settings.schema = 2;
    return settings;
}

json::Json official_settings_json(const OfficialSettings& feed)
{
    return json::Json{{"enabled", feed.enabled}, {"owner", feed.owner}, {"repo", feed.repo}};
}

json::Json settings_json(const Settings& settings)
{
    auto active_versions = json::Json::object();
    for (const auto& [game, ref] : settings.active_versions)
        active_versions[game] = write_version_ref(ref);
    auto feeds = json::Json::object();
    for (const auto& [game, feed] : settings.feeds)
        feeds[game] = official_settings_json(feed);
    auto dev_versions = json::Json::array();
    for (const auto& entry : settings.dev_versions)
        dev_versions.push_back(json::Json{{"path", entry.path}});
    return json::Json{
        {"schema", settings.schema},       {"active_versions", std::move(active_versions)},
        {"feeds", std::move(feeds)},       {"dev_versions", std::move(dev_versions)},
        {"ntsc_only", settings.ntsc_only}, {"minimize_while_playing", settings.minimize_while_playing},
    };
}

namespace {

// A file that cannot be read is worth keeping unless it is missing or a folder stands in its place.
OldSettingsFile unreadable_file(const fs::path& file)
{
    std::error_code error;
    auto status = fs::status(file, error);
    if (error || !fs::exists(status) || fs::is_directory(status))
        return OldSettingsFile::Replace;
    return OldSettingsFile::Keep;
}

// The old file stays whole under the copy's name while the new one is renamed over it: a second name for the
// same file, or, where the file system has no such names, a copy of its bytes. Until the rename, launcher.json
// itself is never touched.
Result<void> keep_copy(const fs::path& file, const fs::path& copy)
{
    if (::link(file.c_str(), copy.c_str()) == 0)
        return {};
    if (errno == EEXIST) {
        if (::unlink(copy.c_str()) != 0)
            return fail(os_error_text(errno));
        if (::link(file.c_str(), copy.c_str()) == 0)
            return {};
    }
    int link_error = errno;
    if (link_error == ENOENT)
        return {};
    auto bytes = read_file(file);
    if (!bytes)
        return fail(os_error_text(link_error));
    return write_file(copy, *bytes);
}

// A missing file was kept by an earlier save that failed after it, or was never there. The copy is a
// courtesy: a save goes on without it rather than keep every change of the player's out of the file.
void keep_as_backup(const fs::path& file)
{
    auto backup = fs::path(file) += ".bak";
    if (auto kept = keep_copy(file, backup); !kept)
        startup_notice(fmt::format("cannot keep {} as {}: {}; saving the settings without that copy",
                                   display_path(file), display_path(backup), kept.error()));
}

} // namespace

SettingsRead read_settings_file(const fs::path& file)
{
    auto text = read_file(file);
    if (!text)
        return {{}, unreadable_file(file)};
    auto settings = json::read_record<Settings>(*text);
    if (!settings) {
        startup_notice(fmt::format("{} is unreadable ({}); using defaults", display_path(file), settings.error()));
        return {{}, OldSettingsFile::Keep};
    }
    return {std::move(settings).value()};
}

std::optional<fs::path> read_location_file(const fs::path& file)
{
    auto text = read_file(file);
    if (!text)
        return std::nullopt;
    auto location = json::read_record<Location>(*text);
    if (!location || !location->data_root.starts_with('/'))
        return std::nullopt;
    return fs::path(location->data_root);
}

Result<void> save_settings(const Settings& settings, const fs::path& target, OldSettingsFile old_file)
{
    // One level only: the data folder above it is never made here, as it may be a disk that is away.
    std::error_code error;
    fs::create_directory(target.parent_path(), error);
    if (error)
        return fail(error.message());
    auto text = TRY(json::write_pretty(settings_json(settings)));
    auto temporary = fs::path(target).replace_extension("json.tmp");
    TRY(write_file(temporary, text));
    if (old_file == OldSettingsFile::Keep)
        keep_as_backup(target);
    fs::rename(temporary, target, error);
    if (error)
        return fail(error.message());
    return {};
}

std::optional<OfficialSettings> feed_for_game(const Settings& settings, std::string_view game)
{
    if (auto stored = settings.feeds.find(std::string(game)); stored != settings.feeds.end())
        return stored->second;
    if (game == "nr1")
        return OfficialSettings{true, official_builds_account, "kestrun"};
    if (game == "nr2")
        return OfficialSettings{true, official_builds_account, "kestrun2"};
    return std::nullopt;
}

} // namespace kestrun
