#include "extractor/commit_extraction.hpp"

#include "core/text.hpp"

#include <fmt/format.h>

namespace kestrun::extractor {

namespace {

JobOutcome commit_failure(std::int32_t code, std::string message)
{
    return {JobStatus::Error, code, std::move(message)};
}

} // namespace

JobOutcome commit_extraction(const JobSpec& spec)
{
    auto record = read_file(spec.staging_dir / extract_info_file);
    if (!record || !is_utf8(*record))
        return commit_failure(99, fmt::format("The extractor finished but wrote no {}", extract_info_file));
    if (auto info = parse_extract_info(*record); !info)
        return commit_failure(99, info.error());

    auto old_dir = fs::path(spec.data_dir).replace_extension("old");
    std::error_code error;
    fs::remove_all(old_dir, error);
    if (error)
        return commit_failure(30, error.message());
    if (fs::exists(spec.data_dir, error)) {
        fs::rename(spec.data_dir, old_dir, error);
        if (error)
            return commit_failure(30, fmt::format("Could not replace the old data: {}", error.message()));
    }
    fs::rename(spec.staging_dir, spec.data_dir, error);
    if (error) {
        std::error_code ignored;
        fs::rename(old_dir, spec.data_dir, ignored);
        return commit_failure(30, fmt::format("Could not move the new data into place: {}", error.message()));
    }
    fs::remove_all(old_dir, error);
    return {JobStatus::Ok, 0, "Extraction complete."};
}

} // namespace kestrun::extractor
