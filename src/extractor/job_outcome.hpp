#pragma once

#include "extractor/formats.hpp"
#include "extractor/job_builder.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kestrun::extractor {

enum class JobStatus { Ok, Error, Cancelled };

std::string_view status_word(JobStatus status);

// How a job ended, as "extractor://finished" tells the page.
struct JobOutcome {
    JobStatus status;
    std::int32_t code;
    std::string message;
};

// What the job's thread saw of the extractor by the time it ended.
struct JobEnd {
    bool cancelled = false;
    std::optional<int> exit_code;
    std::optional<ErrorEvent> last_error;
    std::string stderr_text;
};

// The outcome; a successful extraction is moved into place on the way, sparing the kept folders (the ones the
// player named) in its sweep of leftovers.
JobOutcome decide_outcome(const JobSpec& spec, const JobEnd& end, std::span<const fs::path> kept);

// The message of a failed job with this code: the extractor's own error event with that code,
// else its last non-blank line of standard error, else a plain sentence.
std::string choose_failure_message(std::int32_t code, const JobEnd& end);

} // namespace kestrun::extractor
