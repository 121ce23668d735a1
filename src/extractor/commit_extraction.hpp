#pragma once

#include "extractor/job_outcome.hpp"

namespace kestrun::extractor {

// Moves the staged data over the installed data through data.old, which keeps the old data until
// the new is in place, and carries the player's exports over from the old (carry_exports). Exports that cannot
// be moved keep data.old, the answer says so, and the next extraction moves them on before it removes it. A
// failure leaves the staging folder to the caller.
JobOutcome commit_extraction(const JobSpec& spec);

// Puts data.old back where a launcher ended between the two renames of a commit left no data. Runs before
// anything reads the data or clears the staging folder, and never while a job of the game runs.
void restore_interrupted_commit(const fs::path& data_dir, const fs::path& staging_dir);

} // namespace kestrun::extractor
