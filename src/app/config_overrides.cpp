/*
 * Holds the table of static-configuration flags a test driver may accept, finds an entry by its
 * exact flag text, and formats the table as help lines.
 */
#include "app/config_overrides.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace kestrun::app {

namespace {

// std::to_array sizes the table from its entries. The lambdas capture nothing, so each converts to
// the plain function pointer that ConfigOverride holds.
const auto overrides = std::to_array<ConfigOverride>({
    {"--api-base", "URL", "the GitHub REST API base in place of https://api.github.com",
     [](StaticConfig& config, std::string value) { config.github_api_base = std::move(value); }},
    {"--ca-file", "PATH", "one more certificate authority bundle (PEM) to trust beside the system's",
     [](StaticConfig& config, std::string value) { config.extra_ca_file = std::move(value); }},
});

} // namespace

std::span<const ConfigOverride> config_overrides() { return overrides; }

const ConfigOverride* find_config_override(std::string_view flag)
{
    auto found = std::find_if(overrides.begin(), overrides.end(), [&](const auto& o) { return o.flag == flag; });
    // The result is null when no flag matches exactly. Otherwise it points into the static table,
    // so it stays valid.
    return found == overrides.end() ? nullptr : &*found;
}

std::string config_overrides_usage()
{
    std::string usage;
    for (const auto& item : overrides)
        usage += fmt::format("  {:<22} {}\n", fmt::format("{} {}", item.flag, item.value_name), item.help);
    return usage;
}

} // namespace kestrun::app
