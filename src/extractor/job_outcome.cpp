/*
 * Turns the way the extractor ended into the status, code and message the page is told. A cancel
 * comes before anything else. A zero exit leads to success, and for an extraction the outcome
 * comes from the commit of the staged data. Any other ending becomes an error, with a message from
 * choose_failure_message.
 */
#include "extractor/job_outcome.hpp"

#include "core/text.hpp"
#include "extractor/commit_extraction.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace kestrun::extractor {

namespace {

std::optional<std::string_view> last_non_blank_line(std::string_view text)
{
    auto lines = split_lines(text);
    auto found = std::find_if(lines.rbegin(), lines.rend(), [](auto line) { return !trim_unicode(line).empty(); });
    // Lines holding only Unicode blanks are skipped; empty text gives none.
    return found == lines.rend() ? std::nullopt : std::optional(*found);
}

JobOutcome succeeded(const JobSpec& spec, std::span<const fs::path> kept)
{
    switch (spec.kind) {
    case JobKind::Verify:
        return {JobStatus::Ok, 0, "All files match."};
    case JobKind::Export:
        return {JobStatus::Ok, 0,
                fmt::format("Exported to {}", spec.export_request ? spec.export_request->to : std::string())};
    case JobKind::Extract:
        break;
    }
    // Only an extraction commits, and its outcome can still be an error.
    return commit_extraction(spec, kept);
}

} // namespace

std::string_view status_word(JobStatus status)
{
    switch (status) {
    case JobStatus::Ok:
        return "ok";
    case JobStatus::Error:
        return "error";
    case JobStatus::Cancelled:
        break;
    }
    return "cancelled";
}

std::string choose_failure_message(std::int32_t code, const JobEnd& end)
{
    // The event counts only when its code matches the exit: event code 3 with exit 3.
    if (end.last_error && end.last_error->code == code)
        return end.last_error->message;
    if (auto line = last_non_blank_line(end.stderr_text))
        return std::string(*line);
    if (end.exit_code)
        return fmt::format("The extractor exited with code {}", *end.exit_code);
    return "The extractor was stopped by the system";
}

JobOutcome decide_outcome(const JobSpec& spec, const JobEnd& end, std::span<const fs::path> kept)
{
    // The kill makes the extractor fail, so a cancel overrides any exit code.
    if (end.cancelled)
        return {JobStatus::Cancelled, 0, "Cancelled"};
    // A process ended by a signal has no exit code and counts as 99.
    std::int32_t code = end.exit_code.value_or(99);
    if (code == 0)
        return succeeded(spec, kept);
    return {JobStatus::Error, code, choose_failure_message(code, end)};
}

} // namespace kestrun::extractor
