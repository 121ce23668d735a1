#include "versions/build_swap.hpp"

#include "core/files.hpp"
#include "core/leftovers.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace kestrun::versions {

namespace {

// The tag of the folder that holds an old build, under its own name, while a swap without the exchange has the
// build's name free.
constexpr std::string_view swap_tag = "swap";

Error could_not_replace(const fs::path& final_folder, const std::string& error)
{
    return fail(fmt::format("Could not replace {}: {}", display_path(final_folder), error));
}

Error could_not_replace(const fs::path& final_folder, int error_number)
{
    return could_not_replace(final_folder, os_error_text(error_number));
}

Error could_not_move_in(const fs::path& final_folder, int error_number)
{
    return fail(
        fmt::format("Could not move the build into {}: {}", display_path(final_folder), os_error_text(error_number)));
}

bool nothing_at(const fs::path& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) != 0 && errno == ENOENT;
}

Result<void> rename_into_place(const fs::path& build, const fs::path& final_folder)
{
    if (::rename(build.c_str(), final_folder.c_str()) != 0)
        return could_not_move_in(final_folder, errno);
    return {};
}

// The new build reaches the disk before any rename gives it the build's name or moves the old build away from it:
// after a power cut, ext4 can otherwise bring the new files back empty, and a run killed after the rename leaves the
// old build under a hidden name that the next sweep deletes. So the old build is never the only whole one while it
// stands where a sweep would remove it. A flush that fails leaves the old build in place.
Result<void> flush_new_build(const fs::path& build, const fs::path& final_folder)
{
    if (auto flushed = flush_file_system(build); !flushed)
        return could_not_replace(final_folder, flushed.error());
    return {};
}

// Without the exchange the name is free between two renames: the old build waits in a swap folder under its own
// name, so that a run that ends there leaves what put_back_swapped_builds needs. The swap folder is never emptied
// under its own name, so that what stands in one is always a whole build.
Result<void> swap_through_folder(const fs::path& build, const fs::path& final_folder)
{
    auto swap = hold_hidden_name(final_folder.parent_path(), swap_tag);
    if (!swap)
        return could_not_replace(final_folder, swap.error());
    if (::mkdir(swap->path().c_str(), 0700) != 0)
        return could_not_replace(final_folder, errno);
    auto old_build = swap->path() / final_folder.filename();
    if (::rename(final_folder.c_str(), old_build.c_str()) != 0) {
        int error = errno;
        ::rmdir(swap->path().c_str());
        if (error == ENOENT)
            return rename_into_place(build, final_folder);
        return could_not_replace(final_folder, error);
    }
    if (::rename(build.c_str(), final_folder.c_str()) != 0) {
        int error = errno;
        if (::rename(old_build.c_str(), final_folder.c_str()) == 0)
            ::rmdir(swap->path().c_str());
        return could_not_move_in(final_folder, error);
    }
    (void)remove_tree_at_once(swap->path(), aside_tag);
    return {};
}

// The one entry of a real folder (a link is not followed), or none when it holds more or fewer.
std::optional<fs::path> only_entry(const fs::path& folder)
{
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder, error)))
        return std::nullopt;
    fs::directory_iterator entries(folder, error);
    if (error || entries == fs::directory_iterator())
        return std::nullopt;
    auto first = entries->path();
    entries.increment(error);
    if (error || entries != fs::directory_iterator())
        return std::nullopt;
    return first;
}

} // namespace

Result<void> move_build_into_place(const fs::path& build, const fs::path& final_folder)
{
    // A first install has no old build to lose, and so takes the free name without waiting for the disk.
    if (::renameat2(AT_FDCWD, build.c_str(), AT_FDCWD, final_folder.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    TRY(flush_new_build(build, final_folder));
    if (::renameat2(AT_FDCWD, build.c_str(), AT_FDCWD, final_folder.c_str(), RENAME_EXCHANGE) == 0) {
        // The old build now stands where the new one was unpacked.
        (void)remove_dir_all_if_present(build);
        return {};
    }
    // The old build went meanwhile.
    if (errno == ENOENT)
        return rename_into_place(build, final_folder);
    // A file system without the exchange (EINVAL) or a kernel without the call; any other refusal comes again
    // from the renames, with their texts.
    return swap_through_folder(build, final_folder);
}

void put_back_swapped_builds(const fs::path& folder, std::span<const fs::path> kept)
{
    for (const auto& swap : abandoned_entries(folder, swap_tag)) {
        auto old_build = only_entry(swap);
        if (!old_build || holds_a_kept_folder(swap, kept))
            continue;
        auto name = folder / old_build->filename();
        if (nothing_at(name) && ::rename(old_build->c_str(), name.c_str()) == 0)
            ::rmdir(swap.c_str());
    }
}

void settle_builds_folder(const fs::path& folder, std::span<const fs::path> kept)
{
    put_back_swapped_builds(folder, kept);
    remove_abandoned(folder, install_tag, kept);
    remove_abandoned(folder, aside_tag, kept);
    for (const auto& swap : abandoned_entries(folder, swap_tag))
        if (!holds_a_kept_folder(swap, kept))
            (void)remove_tree_at_once(swap, aside_tag);
}

} // namespace kestrun::versions
