#include "versions/zip_names.hpp"

#include <zip.h>

#include <algorithm>

namespace kestrun::versions {

namespace {

// The names between the separators; empty names and "." mean nothing and are left out.
std::vector<std::string> path_components(std::string_view path)
{
    std::vector<std::string> components;
    while (!path.empty()) {
        auto end = std::min(path.find('/'), path.size());
        auto component = path.substr(0, end);
        if (!component.empty() && component != ".")
            components.emplace_back(component);
        path.remove_prefix(std::min(end + 1, path.size()));
    }
    return components;
}

// Walks the components from a level, one down for each name and one up for each "..". False as soon
// as the level would drop below the top, even when later components lead back inside.
bool walk_stays_inside(int& level, const std::vector<std::string>& components)
{
    for (const auto& component : components) {
        level += component == ".." ? -1 : 1;
        if (level < 0)
            return false;
    }
    return true;
}

} // namespace

std::optional<std::vector<std::string>> enclosed_name(std::string_view name)
{
    if (name.find('\0') != std::string_view::npos || name.starts_with('/'))
        return std::nullopt;
    auto components = path_components(name);
    int level = 0;
    if (!walk_stays_inside(level, components))
        return std::nullopt;
    return components;
}

bool is_macos_metadata(const std::vector<std::string>& components)
{
    return std::any_of(components.begin(), components.end(), [](const std::string& component) {
        return component == ".DS_Store" || component == "__MACOSX" || component.starts_with("._");
    });
}

bool link_stays_inside(const std::vector<std::string>& link_components, std::string_view target)
{
    if (target.starts_with('/'))
        return false;
    std::vector<std::string> folder(link_components.begin(), link_components.end() - !link_components.empty());
    auto steps = path_components(target);
    // A ".." after a name climbs from wherever that name leads, and the name may be another link of the
    // archive: d/up -> ".." and e/x -> "../d/up/../.." each look inside, yet e/x ends above the top. Without
    // looking at the disk such a target cannot be told safe, so only climbing first and then descending is
    // taken; every link made that way leads inside, links through links included.
    auto first_name = std::find_if(steps.begin(), steps.end(), [](const std::string& step) { return step != ".."; });
    if (std::find(first_name, steps.end(), "..") != steps.end())
        return false;
    int level = 0;
    return walk_stays_inside(level, folder) && walk_stays_inside(level, steps);
}

std::optional<std::uint32_t> unix_mode(std::uint8_t made_by_system, std::uint32_t external_attributes)
{
    if (external_attributes == 0)
        return std::nullopt;
    if (made_by_system == ZIP_OPSYS_UNIX)
        return external_attributes >> 16;
    if (made_by_system != ZIP_OPSYS_DOS)
        return std::nullopt;
    constexpr std::uint32_t directory_attribute = 0x10, read_only_attribute = 0x01;
    std::uint32_t mode = external_attributes & directory_attribute ? 040775 : 0100664;
    return external_attributes & read_only_attribute ? mode & 0555 : mode;
}

} // namespace kestrun::versions
