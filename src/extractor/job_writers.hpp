#pragma once

#include "core/result.hpp"
#include "core/unique_fd.hpp"

#include <filesystem>

namespace kestrun::extractor {

namespace fs = std::filesystem;

// Every extractor inherits one open lock file of the data folder, and so does everything it starts, so the lock
// stays held while any of them lives. The extractor itself dies with the launcher; the programs it started do not,
// and one that a launcher ended by a kill, a crash or a power cut left behind would write into the next job's
// folders. They are ours (nothing else holds that open file), so they are ended before a new job starts, as the
// launcher would have ended them had it lived.

// Takes the lock for a new job, first ending whatever an earlier job left holding it. Gives the descriptor to
// hand the extractor; the launcher closes its own copy once the extractor has started. Refused with "Could not
// open {}: {}" when the lock file cannot be opened, and with "Programs that an earlier extractor started are still
// running and could not be stopped." when they hold it on.
Result<UniqueFd> take_writers_lock(const fs::path& games_dir);

} // namespace kestrun::extractor
