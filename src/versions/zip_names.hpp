#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrun::versions {

// An entry name read as a relative path: its components, ".." kept and "." left out. None when the
// name holds a NUL, begins at the root, or climbs above the archive's top at any point.
std::optional<std::vector<std::string>> enclosed_name(std::string_view name);

// What macOS archivers add beside the real files: .DS_Store, __MACOSX and "._" files, anywhere in the name.
bool is_macos_metadata(const std::vector<std::string>& components);

// Whether a link stored at the enclosed name, with this target text, stays inside the archive's top
// when the target is read from the link's own folder. Decided on the text alone, so a target that climbs
// again after a name (which may be another link) is refused too.
bool link_stays_inside(const std::vector<std::string>& link_components, std::string_view target);

// The unix mode of an entry from its external attributes and the system that made it; none when the
// archive carries none.
std::optional<std::uint32_t> unix_mode(std::uint8_t made_by_system, std::uint32_t external_attributes);

inline constexpr std::uint32_t file_type_mask = 0170000;
inline constexpr std::uint32_t link_file_type = 0120000;

} // namespace kestrun::versions
