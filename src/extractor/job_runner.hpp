#pragma once

#include "core/child_process.hpp"
#include "core/host.hpp"
#include "core/output_grace.hpp"
#include "core/running_job.hpp"
#include "extractor/job_builder.hpp"

#include <memory>

namespace kestrun::extractor {

// What a job's thread is handed when the job has started.
struct JobThreadInputs {
    Host* host;
    // For the folders the player named, which the commit's sweep of leftovers spares.
    AppState* state;
    JobSpec spec;
    std::shared_ptr<RunningJob> job;
    std::shared_ptr<JobSlot> slot;
    UniqueFd stdout_pipe;
    UniqueFd stderr_pipe;
};

// Runs one job to its end: log, events, exit, outcome, commit, then the empty slot and
// "extractor://finished", in that order, so the page's next look finds the launcher idle.
void run_extractor_job(JobThreadInputs inputs);

// Standard error as text, read up to the end of the pipe or of the grace after the extractor's end:
// its last 64 KiB, from the first whole line in them; empty when it is not UTF-8. Closes the pipe.
std::string read_stderr_text(UniqueFd pipe, const OutputGrace& grace);

} // namespace kestrun::extractor
