/*
 * Cleans up at start-up after installs that a previous run cut short. Builds left in swap folders
 * are put back in both sources' builds folders, then the official downloads folder is deleted
 * unless it holds a kept folder.
 */
#include "versions/ended_installs.hpp"

#include "core/leftovers.hpp"
#include "core/version_ref.hpp"
#include "versions/build_refs.hpp"
#include "versions/build_swap.hpp"

namespace kestrun::versions {

fs::path download_folder_of(const fs::path& official_folder) { return official_folder / ".downloads"; }

void settle_ended_installs(const fs::path& data_root, std::span<const fs::path> kept)
{
    for (auto source : {VersionSource::Official, VersionSource::Development})
        put_back_swapped_builds(builds_folder(data_root, source), kept);
    auto downloads = download_folder_of(builds_folder(data_root, VersionSource::Official));
    if (!holds_a_kept_folder(downloads, kept))
        (void)remove_dir_all_if_present(downloads);
}

} // namespace kestrun::versions
