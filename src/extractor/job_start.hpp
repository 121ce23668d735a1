#pragma once

#include "commands/command_body.hpp"
#include "extractor/job_builder.hpp"

#include <cstdint>

namespace kestrun::extractor {

// Starts the extractor for the job and hands it to a thread of its own; gives the new job's id.
// The job-slot lock is held from the busy check until the job is stored, so two starts cannot
// both pass.
Result<std::uint64_t> start_job(App& app, JobSpec spec);

commands::Reply answer_job_id(Result<std::uint64_t> id);

} // namespace kestrun::extractor
