#pragma once

#include "core/result.hpp"

#include <filesystem>

namespace kestrun::extractor {

namespace fs = std::filesystem;

// The default export folder lies inside the data, so the player's exports would go with an old copy of the
// data. This moves them out of <old data>/exports before that copy goes: into the data in place when it has no
// exports of its own; else, when they hold something that the data does not bring unchanged, into a folder of
// their own beside it, games/<id>/exports-kept-<seconds since 1970>; else nowhere, as the data holds them all.
// The error is the operating system's text of the move; the exports then stay where they were.
Result<void> carry_exports(const fs::path& old_dir, const fs::path& data_dir);

} // namespace kestrun::extractor
