#include "updates/update_feed.hpp"

#include <fmt/format.h>

namespace kestrun::updates {

namespace {

// The feed as written. Of "packages" only this platform's entry is read: the others are for other
// builds of the launcher and may take a shape this one does not know.
struct FeedDocument {
    std::string version;
    std::optional<std::string> notes;
    std::optional<FeedPackage> package;

    static FeedDocument decode(const json::Value& value)
    {
        json::Fields fields(value, "UpdateFeed", {"version", "notes", "published", "packages"});
        json::Fields packages(fields.value("packages"), "Packages", {platform_key()});
        // The publication time is part of the format, but nothing here depends on it.
        fields.required<std::string>("published");
        return {fields.required<std::string>("version"),
                fields.optional<std::optional<std::string>>("notes", std::nullopt),
                packages.optional<std::optional<FeedPackage>>(platform_key(), std::nullopt)};
    }
};

} // namespace

FeedPackage FeedPackage::decode(const json::Value& value)
{
    json::Fields fields(value, "FeedPackage", {"url", "signature"});
    return {fields.required<std::string>("url"), fields.required<std::string>("signature")};
}

std::string_view platform_key()
{
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#else
#error "no update feed platform key for this processor"
#endif
}

Result<UpdateFeed> read_update_feed(std::string_view text)
{
    auto document = json::read_record<FeedDocument>(text);
    if (!document)
        return fail(fmt::format("the update feed is not valid: {}", document.error()));
    if (!document->package)
        return fail(fmt::format("the update feed has no package for {}", platform_key()));
    return UpdateFeed{std::move(document->version), std::move(document->notes), std::move(*document->package)};
}

} // namespace kestrun::updates
