#pragma once

#include "core/files.hpp"

#include <array>
#include <string_view>

namespace kestrun {

inline constexpr std::array<std::string_view, 4> game_ids = {"nr1", "nr2", "nr3", "nr4"};

// Success for nr1 to nr4 exactly; otherwise 'Unknown game "<id>"'.
Result<void> check_game_id(std::string_view game);

fs::path game_data_dir(const fs::path& data_root, std::string_view game);
fs::path game_staging_dir(const fs::path& data_root, std::string_view game);
fs::path default_export_dir(const fs::path& data_root, std::string_view game);

} // namespace kestrun
