#include "extractor/commit_extraction.hpp"

#include "core/text.hpp"

#include <fmt/format.h>

namespace kestrun::extractor {

namespace {

JobOutcome commit_failure(std::int32_t code, std::string message)
{
    return {JobStatus::Error, code, std::move(message)};
}

// Whether anything of that name is there; a path that cannot be looked at counts as there.
bool present(const fs::path& path)
{
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

// The default export folder lies inside the data, so the player's exports would go with the old data:
// they move on into the new data instead. Gives whether the old data may go, which it may not while
// it still holds exports: the new data came with its own, or the move failed.
bool carry_exports_over(const fs::path& old_dir, const fs::path& data_dir)
{
    auto old_exports = old_dir / "exports";
    if (!present(old_exports))
        return true;
    auto new_exports = data_dir / "exports";
    if (present(new_exports))
        return false;
    std::error_code error;
    fs::rename(old_exports, new_exports, error);
    return !error;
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
    if (carry_exports_over(old_dir, spec.data_dir))
        fs::remove_all(old_dir, error);
    return {JobStatus::Ok, 0, "Extraction complete."};
}

} // namespace kestrun::extractor
