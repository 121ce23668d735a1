#pragma once

#include "extractor/job_outcome.hpp"

namespace kestrun::extractor {

// Moves the staged data over the installed data through data.old, which keeps the old data until
// the new is in place, and carries the player's exports over from the old. A failure leaves the staging
// folder to the caller.
JobOutcome commit_extraction(const JobSpec& spec);

} // namespace kestrun::extractor
