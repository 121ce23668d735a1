#pragma once

#include "core/json_read.hpp"
#include "core/json_write.hpp"

#include <string>
#include <string_view>

namespace kestrun {

enum class VersionSource { Official, Development };

std::string_view source_word(VersionSource source);
// The source from a word of the page or of a folder name ("official" or "development").
Result<VersionSource> read_version_source(std::string word);

// One game build: a folder under versions/<source>/, or a user-added folder named by its absolute path.
struct VersionRef {
    VersionSource source = VersionSource::Official;
    std::string id;

    bool operator==(const VersionRef&) const = default;

    static VersionRef decode(const json::Value& value);
};

json::Json write_version_ref(const VersionRef& ref);

} // namespace kestrun
