#include "extractor/commit_extraction.hpp"

#include "core/leftovers.hpp"
#include "core/text.hpp"
#include "extractor/kept_exports.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace kestrun::extractor {

namespace {

// Stands in the staging folder from before the commit's first rename until after its last, and so moves with the
// staged data: whatever removes the staging folder (an uninstall, the start of the next extraction) takes it along,
// and a data.old that an earlier kill left beside a later extraction never passes for the old data of a cut commit.
constexpr const char* commit_mark = ".commit-under-way";

JobOutcome commit_failure(std::int32_t code, std::string message)
{
    return {JobStatus::Error, code, std::move(message)};
}

fs::path old_data_dir(const fs::path& data_dir) { return fs::path(data_dir).replace_extension("old"); }

bool present(const fs::path& path)
{
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

// The extractor writes its record last, so a staging folder that holds one that parses is a whole extraction.
Result<void> check_record(const fs::path& staging_dir)
{
    auto record = read_file(staging_dir / extract_info_file);
    if (!record || !is_utf8(*record))
        return fail(fmt::format("The extractor finished but wrote no {}", extract_info_file));
    TRY(parse_extract_info(*record));
    return {};
}

Error replace_failure(const std::string& error)
{
    return fail(fmt::format("Could not replace the old data: {}", error));
}

Error move_in_failure(const std::string& error)
{
    return fail(fmt::format("Could not move the new data into place: {}", error));
}

// One call, which a kill leaves done or undone. The mark belongs to moving the new data in: the old data has not
// been touched when it cannot be made.
Result<void> put_mark(const fs::path& staging_dir)
{
    int mark = ::open((staging_dir / commit_mark).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (mark < 0 && errno != EEXIST)
        return move_in_failure(os_error_text(errno));
    if (mark >= 0)
        ::close(mark);
    return {};
}

// The staged data takes the data's name and the old data goes to data.old, each in one rename, under the mark.
Result<void> swap_in(const fs::path& staging_dir, const fs::path& data_dir, const fs::path& old_dir)
{
    std::error_code error;
    bool replacing = fs::exists(data_dir, error);
    // The new files are on disk before the old can go, so that a power cut never leaves the new names over files
    // not yet written with the old ones gone. A first extraction has nothing old to lose and does not wait.
    if (replacing)
        if (auto flushed = flush_file_system(staging_dir); !flushed)
            return replace_failure(flushed.error());
    TRY(put_mark(staging_dir));
    if (replacing) {
        fs::rename(data_dir, old_dir, error);
        if (error)
            return replace_failure(error.message());
    }
    fs::rename(staging_dir, data_dir, error);
    if (error) {
        std::error_code ignored;
        fs::rename(old_dir, data_dir, ignored);
        return move_in_failure(error.message());
    }
    ::unlink((data_dir / commit_mark).c_str());
    return {};
}

} // namespace

void restore_interrupted_commit(const fs::path& data_dir, const fs::path& staging_dir)
{
    auto old_dir = old_data_dir(data_dir);
    if (present(staging_dir / commit_mark)) {
        // Cut before its last rename: data.old, if there, is the data this very commit set aside.
        if (!present(data_dir) && std::rename(old_dir.c_str(), data_dir.c_str()) != 0 && errno != ENOENT)
            return;
        ::unlink((staging_dir / commit_mark).c_str());
    }
    // Cut after its last rename, with the mark not yet gone.
    ::unlink((data_dir / commit_mark).c_str());
    // A commit cut after its swap leaves the player's exports in data.old, where nobody would find them; the old
    // copy itself waits for the next commit, which removes it.
    if (present(old_dir))
        (void)carry_exports(old_dir, data_dir);
}

JobOutcome commit_extraction(const JobSpec& spec, std::span<const fs::path> kept)
{
    if (auto record = check_record(spec.staging_dir); !record)
        return commit_failure(99, record.error());

    auto old_dir = old_data_dir(spec.data_dir);
    // An old copy left by an earlier extraction may still hold exports that could not be carried over then.
    if (auto carried = carry_exports(old_dir, spec.data_dir); !carried)
        return commit_failure(30, carried.error());
    // data.old goes in one step, so that under its name it is only ever this commit's own copy.
    if (auto removed = remove_tree_at_once(old_dir, aside_tag); !removed)
        return commit_failure(30, removed.error());
    if (auto swapped = swap_in(spec.staging_dir, spec.data_dir, old_dir); !swapped)
        return commit_failure(30, swapped.error());
    // What ended launchers set aside here goes too (old copies of the data, an uninstalled game).
    remove_abandoned(spec.data_dir.parent_path(), aside_tag, kept);
    if (auto carried = carry_exports(old_dir, spec.data_dir); !carried)
        return {JobStatus::Ok, 0,
                fmt::format("Extraction complete. Your exports could not be moved and stay in {}: {}",
                            display_path(old_dir / "exports"), carried.error())};
    (void)remove_tree_at_once(old_dir, aside_tag);
    return {JobStatus::Ok, 0, "Extraction complete."};
}

} // namespace kestrun::extractor
