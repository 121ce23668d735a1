#pragma once

#include "core/settings.hpp"

#include <string>

namespace kestrun::launch {

// What one launch of the game needs.
struct LaunchPlan {
    std::string game;
    std::string version;
    fs::path runtime;
    fs::path build_dir;
    fs::path data_dir;
    fs::path logs_dir;
};

// The chosen build with installed data in the format it needs.
Result<LaunchPlan> plan_launch(const fs::path& data_root, const Settings& settings, std::string_view game);

} // namespace kestrun::launch
