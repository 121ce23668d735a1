#include "extractor/commit_extraction.hpp"

#include "core/leftovers.hpp"
#include "core/text.hpp"
#include "extractor/kept_exports.hpp"

#include <fmt/format.h>

#include <cstdio>

namespace kestrun::extractor {

namespace {

JobOutcome commit_failure(std::int32_t code, std::string message)
{
    return {JobStatus::Error, code, std::move(message)};
}

fs::path old_data_dir(const fs::path& data_dir) { return fs::path(data_dir).replace_extension("old"); }

// The extractor writes its record last, so a staging folder that holds one that parses is a whole extraction.
Result<void> check_record(const fs::path& staging_dir)
{
    auto record = read_file(staging_dir / extract_info_file);
    if (!record || !is_utf8(*record))
        return fail(fmt::format("The extractor finished but wrote no {}", extract_info_file));
    TRY(parse_extract_info(*record));
    return {};
}

} // namespace

void restore_interrupted_commit(const fs::path& data_dir, const fs::path& staging_dir)
{
    // Only a commit that ended between its two renames leaves this: the old data aside as data.old, the new
    // staged beside it, and no data. A data.old kept for its exports, with the game uninstalled since, has no
    // whole extraction beside it.
    auto old_dir = old_data_dir(data_dir);
    std::error_code error;
    if (fs::symlink_status(data_dir, error).type() != fs::file_type::not_found)
        return;
    if (fs::is_directory(fs::symlink_status(old_dir, error)) && check_record(staging_dir))
        (void)std::rename(old_dir.c_str(), data_dir.c_str());
}

JobOutcome commit_extraction(const JobSpec& spec)
{
    if (auto record = check_record(spec.staging_dir); !record)
        return commit_failure(99, record.error());

    auto old_dir = old_data_dir(spec.data_dir);
    // An old copy left by an earlier extraction may still hold exports that could not be carried over then.
    if (auto kept = carry_exports(old_dir, spec.data_dir); !kept)
        return commit_failure(30, kept.error());
    // data.old goes in one step, so that under its name it is always a whole copy that can be put back.
    if (auto removed = remove_tree_at_once(old_dir, aside_tag); !removed)
        return commit_failure(30, removed.error());
    std::error_code error;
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
    // What ended launchers set aside here goes too (old copies of the data, an uninstalled game).
    remove_abandoned(spec.data_dir.parent_path(), aside_tag);
    if (auto kept = carry_exports(old_dir, spec.data_dir); !kept)
        return {JobStatus::Ok, 0,
                fmt::format("Extraction complete. Your exports could not be moved and stay in {}: {}",
                            display_path(old_dir / "exports"), kept.error())};
    (void)remove_tree_at_once(old_dir, aside_tag);
    return {JobStatus::Ok, 0, "Extraction complete."};
}

} // namespace kestrun::extractor
