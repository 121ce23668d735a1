#pragma once

#include "app/static_config.hpp"

#include <span>
#include <string>
#include <string_view>

namespace kestrun::app {

// A setting of the static configuration that a test driver may aim elsewhere (at a local server). The
// launcher itself takes none of these: only the headless driver offers them, as command-line flags.
struct ConfigOverride {
    std::string_view flag;
    std::string_view value_name;
    std::string_view help;
    void (*apply)(StaticConfig& config, std::string value);
};

std::span<const ConfigOverride> config_overrides();
const ConfigOverride* find_config_override(std::string_view flag);

// One line per override for a --help text.
std::string config_overrides_usage();

} // namespace kestrun::app
