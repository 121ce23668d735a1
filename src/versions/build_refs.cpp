/*
 * Maps a VersionRef to its folder. A development ref whose id is an absolute path is a user-added
 * folder. Every other ref names a folder under data_root/versions/<source>. The settings helpers
 * read and edit active_versions, which maps a game to its chosen ref.
 */
#include "versions/build_refs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace kestrun::versions {

namespace {

// Managed ids can never contain "/", so the two kinds of ref cannot overlap.
bool is_user_folder(const VersionRef& ref)
{
    return ref.source == VersionSource::Development && ref.id.starts_with('/');
}

} // namespace

bool is_valid_version_id(std::string_view id)
{
    // The view is given a length of 4 so that the NUL is part of the set; a plain literal would
    // stop before it.
    return !id.empty() && id.find_first_of(std::string_view("/:\\\0", 4)) == std::string_view::npos &&
           id.size() <= 100 && !id.starts_with('.');
}

bool is_managed(const VersionRef& ref) { return !is_user_folder(ref); }

fs::path builds_folder(const fs::path& data_root, VersionSource source)
{
    return data_root / "versions" / source_word(source);
}

Result<fs::path> version_dir(const fs::path& data_root, const std::vector<DevVersionEntry>& dev_versions,
                             const VersionRef& ref)
{
    // A NUL byte would end the folder's path early at the system, naming another folder.
    if (ref.id.empty() || ref.id.find('\0') != std::string::npos)
        return fail(fmt::format("invalid version id \"{}\"", ref.id));
    // A user folder is accepted only while dev_versions still lists it, compared by path
    // components.
    if (is_user_folder(ref)) {
        auto listed = std::any_of(dev_versions.begin(), dev_versions.end(),
                                  [&](const DevVersionEntry& entry) { return same_components(entry.path, ref.id); });
        if (!listed)
            return fail("this development build is no longer in the list");
        return fs::path(ref.id);
    }
    if (!is_valid_version_id(ref.id))
        return fail(fmt::format("invalid version id \"{}\"", ref.id));
    return builds_folder(data_root, ref.source) / ref.id;
}

// One ref can be chosen for several games, and every such choice is removed.
void forget_active_version(Settings& settings, const VersionRef& ref)
{
    std::erase_if(settings.active_versions, [&](const auto& entry) { return entry.second == ref; });
}

bool is_version_active(const Settings& settings, const VersionRef& ref)
{
    return std::any_of(settings.active_versions.begin(), settings.active_versions.end(),
                       [&](const auto& entry) { return entry.second == ref; });
}

} // namespace kestrun::versions
