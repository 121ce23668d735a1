#pragma once

#include "core/json_read.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kestrun::updates {

// One platform's package in the feed: where to download it and the whole text of its .minisig file.
struct FeedPackage {
    std::string url;
    std::string signature;

    static FeedPackage decode(const json::Value& value);
};

// The release the feed describes, with the package of the platform this program was built for.
struct UpdateFeed {
    std::string version;
    std::optional<std::string> notes;
    FeedPackage package;
};

// The key of this program's platform in the feed's "packages" ("linux-x86_64", "linux-aarch64").
std::string_view platform_key();

// Reads the feed document; a feed without a package for this platform is refused too.
Result<UpdateFeed> read_update_feed(std::string_view text);

} // namespace kestrun::updates
