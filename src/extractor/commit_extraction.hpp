#pragma once

#include "extractor/job_outcome.hpp"

namespace kestrun::extractor {

// Moves the staged data over the installed data through data.old, which keeps the old data until
// the new is in place, and carries the player's exports over from the old: into the new data, or into
// games/<id>/exports-kept-<seconds> when the new data brings exports of its own. Exports that cannot be
// moved keep data.old, and the next extraction moves them on before it removes it. A failure leaves the
// staging folder to the caller.
JobOutcome commit_extraction(const JobSpec& spec);

} // namespace kestrun::extractor
