#pragma once

#include "core/result.hpp"

#include <string>

namespace kestrun::host {

// Opens with the desktop's default handler: a web link in the browser, a folder in the file manager.
Result<void> open_uri(const std::string& uri);
Result<void> open_path(const std::string& path);

// Shows one file selected in the file manager; a desktop without that service gets its folder opened.
Result<void> reveal_path(const std::string& path);

} // namespace kestrun::host
