#pragma once

#include <string_view>

namespace kestrun {

// One whole line on standard error: "[kestrun-launcher] " and the text.
void startup_notice(std::string_view text);

} // namespace kestrun
