#pragma once

#include "core/static_config.hpp"

#include <initializer_list>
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

// Applies flags with their values, each flag followed by its value, as the headless driver does with
// its command line. A test build bakes such flags into the launcher; an unknown flag is reported on
// standard error and passed over.
void apply_config_flags(StaticConfig& config, std::initializer_list<std::string_view> flags_and_values);

// One line per override for a --help text.
std::string config_overrides_usage();

} // namespace kestrun::app
