#pragma once

#include "core/files.hpp"
#include "core/version_ref.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrun {

// One game's release feed on GitHub.
struct OfficialSettings {
    bool enabled = true;
    std::string owner;
    std::string repo;

    bool operator==(const OfficialSettings&) const = default;

    static OfficialSettings decode(const json::Value& value);
};

// A build folder the user added by hand, stored as the user gave it.
struct DevVersionEntry {
    std::string path;

    static DevVersionEntry decode(const json::Value& value);
};

// The whole of settings/launcher.json.
struct Settings {
    std::uint32_t schema = 2;
    std::map<std::string, VersionRef> active_versions;
    std::map<std::string, OfficialSettings> feeds;
    std::vector<DevVersionEntry> dev_versions;
    bool ntsc_only = false;
    bool minimize_while_playing = false;

    // Reads the current form and the older one (a single `active_version` and `official`).
    static Settings decode(const json::Value& value);
};

// The whole of location.json: where a moved data folder is.
struct Location {
    std::string data_root;

    static Location decode(const json::Value& value);
};

json::Json settings_json(const Settings& settings);
json::Json official_settings_json(const OfficialSettings& feed);

// What a save does with the settings file already there: replace it, or first keep a copy of it as
// launcher.json.bak, because it could not be read at start and may still hold the player's choices.
enum class OldSettingsFile { Replace, Keep };

struct SettingsRead {
    Settings settings;
    OldSettingsFile old_file = OldSettingsFile::Replace;
};

// The settings in the file; the defaults when it is missing or unreadable (reported on standard
// error when it exists but does not parse; the file itself is left as it is). A file that is there
// but could not be read or parsed is to be kept by the first save; a folder in its place is not.
SettingsRead read_settings_file(const fs::path& file);

// The moved data folder named by location.json, when the file names a usable absolute folder.
std::optional<fs::path> read_location_file(const fs::path& file);

// Writes the whole settings as pretty JSON to a temporary file and renames it over the target, having
// first copied a target to be kept to <target>.bak (replacing an older copy; a copy that cannot be made is
// one line on standard error). The error is the operating system's (or the JSON writer's) text.
Result<void> save_settings(const Settings& settings, const fs::path& target,
                           OldSettingsFile old_file = OldSettingsFile::Replace);

inline Settings clone_settings(const Settings& settings) { return settings; }

// The game's stored feed, else its built-in one (nr1 and nr2), else none.
std::optional<OfficialSettings> feed_for_game(const Settings& settings, std::string_view game);

} // namespace kestrun
