#pragma once

#include "core/app_state.hpp"
#include "core/result.hpp"
#include "core/unique_fd.hpp"

#include <filesystem>

namespace kestrun::extractor {

namespace fs = std::filesystem;

// Every extractor inherits one open lock file of the data folder, a file of the player's own, and so does
// everything it starts, so the lock stays held while any of them lives. The extractor ends with the launcher; a
// program it started that outlives it would write into the next job's folders after a launcher ended by a kill, a
// crash or a power cut. Such a program is the player's own and holds the lock through the descriptor it inherited
// (nobody else can open that file), so it is ended before a new job starts, as the launcher would have ended it had
// it lived.

// Takes the lock for a new job, first ending whatever an earlier job left holding it. Gives the descriptor to
// hand the extractor; the launcher closes its own copy once the extractor has started. Where no lock can be had
// for another reason than that one is held (the file system has no locks), the job goes on with the file unlocked.
// A verify and an export go on where the lock file cannot be opened (a data folder that cannot be written, which
// nothing left behind could write into either), with an empty descriptor; an extraction is refused then with
// "Could not open {}: {}". Refused with "Programs that an earlier extractor started are still running and could
// not be stopped." when they hold it on.
Result<UniqueFd> take_writers_lock(const fs::path& games_dir, JobKind kind);

} // namespace kestrun::extractor
