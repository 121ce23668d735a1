/*
 * Builds the entry page's Link header from the first embedded file whose path starts with
 * "/assets/native-" and ends with ".js".
 */
#include "host/preload_links.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace kestrun::host {

namespace {

constexpr std::string_view native_adapter_prefix = "/assets/native-";

bool is_native_adapter(const EmbeddedFile& file)
{
    return file.path.starts_with(native_adapter_prefix) && file.path.ends_with(".js");
}

} // namespace

std::string page_preload_links(const EmbeddedFiles& files)
{
    auto adapter = std::ranges::find_if(files.files, is_native_adapter);
    if (adapter == files.files.end())
        return {};
    // "/assets/native-ab12.js" gives "</assets/native-ab12.js>; rel=modulepreload".
    return fmt::format("<{}>; rel=modulepreload", adapter->path);
}

} // namespace kestrun::host
