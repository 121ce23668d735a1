#pragma once

#include "core/static_config.hpp"

namespace kestrun::host {

// Gives the launcher's windows the application identifier as their X class and name (WM_CLASS) and, on
// Wayland, as their application id: the names the desktop entry is looked up by, so that the desktop shows the
// launcher's icon and groups its windows. The product name becomes the application's display name. Called once,
// after GTK has read its own options and before any window exists.
void take_desktop_identity(const app::Identity& identity);

} // namespace kestrun::host
