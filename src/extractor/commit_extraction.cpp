#include "extractor/commit_extraction.hpp"

#include "core/text.hpp"
#include "core/wall_clock.hpp"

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

// A folder beside the data that no earlier one has taken: games/<id>/exports-kept-<seconds since 1970>.
fs::path unused_kept_exports_folder(const fs::path& data_dir)
{
    auto seconds = wall_clock_seconds();
    auto folder = data_dir.parent_path() / fmt::format("exports-kept-{}", seconds);
    // A name that cannot be looked at counts as free here: the move into it then fails with the reason.
    std::error_code error;
    for (int counter = 2; fs::exists(fs::symlink_status(folder, error)); ++counter)
        folder = data_dir.parent_path() / fmt::format("exports-kept-{}-{}", seconds, counter);
    return folder;
}

// The default export folder lies inside the data, so the player's exports would go with the old data.
// They move on into the data in place when it has no exports of its own, else beside it into a folder of
// their own, where the player finds them next to the data. The old data may go only once this succeeded.
Result<void> keep_exports(const fs::path& old_dir, const fs::path& data_dir)
{
    auto old_exports = old_dir / "exports";
    if (!present(old_exports))
        return {};
    std::error_code error;
    bool data_in_place = fs::is_directory(data_dir, error);
    auto place =
        data_in_place && !present(data_dir / "exports") ? data_dir / "exports" : unused_kept_exports_folder(data_dir);
    fs::rename(old_exports, place, error);
    if (error)
        return fail(error.message());
    return {};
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
    // An old copy left by an earlier extraction may still hold exports that could not be carried over then.
    if (auto kept = keep_exports(old_dir, spec.data_dir); !kept)
        return commit_failure(30, kept.error());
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
    if (keep_exports(old_dir, spec.data_dir))
        fs::remove_all(old_dir, error);
    return {JobStatus::Ok, 0, "Extraction complete."};
}

} // namespace kestrun::extractor
