#pragma once

#include <string_view>

namespace kestrun::host {

// The Content-Type the scheme sends for an embedded file, by its extension. Scripts must be served as
// JavaScript: the page loads them as modules, which the engine refuses under any other type.
std::string_view content_type_for(std::string_view path);

} // namespace kestrun::host
