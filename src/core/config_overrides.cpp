/*
 * Maps the headless driver's command-line flags onto fields of a StaticConfig through one fixed
 * table of ConfigOverride entries, each pairing a flag, its value's name and help text with a
 * function that writes the value. A flag is found by exact text in that table. apply_config_flags
 * walks its list two items at a time, flag then value, and config_overrides_usage formats the same
 * table as help lines. A --time-limits value must be two or three positive whole seconds; anything
 * else leaves the limits unchanged and prints a notice on standard error.
 */
#include "core/config_overrides.hpp"

#include "core/diagnostics.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <ranges>
#include <vector>

namespace kestrun::app {

namespace {

// Takes only text that is wholly a decimal number of at least 1: "0", "-5", "30s" and an empty
// part all give none.
std::optional<std::chrono::seconds> whole_seconds(std::string_view text)
{
    long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1)
        return std::nullopt;
    return std::chrono::seconds(value);
}

// "C,S" or "C,S,T"; anything else leaves the limits as they were.
void apply_time_limits(StaticConfig& config, std::string value)
{
    std::vector<std::chrono::seconds> seconds;
    for (auto part : std::views::split(std::string_view(value), ',')) {
        auto parsed = whole_seconds(std::string_view(part.begin(), part.end()));
        // A bad part or a fourth one clears what was gathered, so the size check below rejects the
        // whole value: "30,x" and "30,60,120,5" both end with nothing.
        if (!parsed || seconds.size() == 3) {
            seconds.clear();
            break;
        }
        seconds.push_back(*parsed);
    }
    // A single number such as "30" also lands here.
    if (seconds.size() < 2) {
        startup_notice(fmt::format(
            "ignoring --time-limits {}: expected two or three whole seconds, as in 30,60 or 30,60,120", value));
        return;
    }
    // For "30,60": connect becomes 30 s and stall 60 s, while the document limit keeps its earlier
    // value.
    config.network_limits.connect = seconds[0];
    config.network_limits.stall = seconds[1];
    if (seconds.size() == 3)
        config.network_limits.document = seconds[2];
}

const auto overrides = std::to_array<ConfigOverride>({
    {"--api-base", "URL", "the GitHub REST API base in place of https://api.github.com",
     [](StaticConfig& config, std::string value) { config.github_api_base = std::move(value); }},
    {"--time-limits", "C,S[,T]",
     "seconds to connect, TLS handshake included (C); to give up on a transfer once it has averaged under "
     "1 byte a second over that long (S); for a whole release list or update feed (T); in place of 30,60,120",
     apply_time_limits},
    {"--ca-file", "PATH", "one more certificate authority bundle (PEM) to trust beside the system's",
     [](StaticConfig& config, std::string value) { config.extra_ca_file = std::move(value); }},
    {"--update-feed", "URL", "the launcher's update feed in place of the built-in one",
     [](StaticConfig& config, std::string value) { config.updater.endpoint = std::move(value); }},
    {"--update-key", "KEY", "the update key: base64 of a whole minisign public key file",
     [](StaticConfig& config, std::string value) { config.updater.public_key = std::move(value); }},
    {"--update-target", "PATH", "the file an update install replaces, in place of the running program",
     [](StaticConfig& config, std::string value) { config.updater.install_target = std::move(value); }},
});

} // namespace

std::span<const ConfigOverride> config_overrides() { return overrides; }

const ConfigOverride* find_config_override(std::string_view flag)
{
    auto found = std::find_if(overrides.begin(), overrides.end(), [&](const auto& o) { return o.flag == flag; });
    // The pointer is into the namespace-level table, so it stays valid for the whole program.
    return found == overrides.end() ? nullptr : &*found;
}

void apply_config_flags(StaticConfig& config, std::initializer_list<std::string_view> flags_and_values)
{
    // The second test stops before a last flag that has no value, so such a flag is passed over
    // without any notice.
    for (auto item = flags_and_values.begin(); item != flags_and_values.end() && item + 1 != flags_and_values.end();
         item += 2) {
        if (auto setting = find_config_override(*item))
            setting->apply(config, std::string(item[1]));
        else
            startup_notice(fmt::format("unknown setting flag {}", *item));
    }
}

std::string config_overrides_usage()
{
    std::string usage;
    // The flag and its value name are padded together to 22 columns, as in "--api-base URL"
    // followed by spaces, and then the help text follows.
    for (const auto& item : overrides)
        usage += fmt::format("  {:<22} {}\n", fmt::format("{} {}", item.flag, item.value_name), item.help);
    return usage;
}

} // namespace kestrun::app
