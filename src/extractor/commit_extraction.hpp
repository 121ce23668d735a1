#pragma once

#include "extractor/job_outcome.hpp"

#include <span>

namespace kestrun::extractor {

// Moves the staged data over the installed data through data.old, which keeps the old data until
// the new is in place and on disk, and carries the player's exports over from the old (carry_exports). Exports
// that cannot be moved keep data.old, the answer says so, and the next extraction moves them on before it removes
// it. The sweep of leftovers in the game's folder spares the kept folders. A failure leaves the staging folder to
// the caller.
JobOutcome commit_extraction(const JobSpec& spec, std::span<const fs::path> kept);

// Settles what a launcher that ended during a commit left: puts data.old back where a commit that its own mark
// shows was cut before its last rename left no data, and carries the player's exports out of a data.old that a
// commit cut after its swap left. Runs before anything reads the data or clears the staging folder,
// and never while a job of the game runs.
void restore_interrupted_commit(const fs::path& data_dir, const fs::path& staging_dir);

} // namespace kestrun::extractor
