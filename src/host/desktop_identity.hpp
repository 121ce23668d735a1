#pragma once

#include <string>

namespace kestrun::host {

// Starts GTK on the display with the application identifier as the X class and name (WM_CLASS) of every window,
// the client leader's included, and as the application id on Wayland: the names the desktop entry is found by, so
// that the desktop shows the launcher's icon and groups its windows. False when no display can be opened.
bool open_display_as(const std::string& identifier, int* argc, char*** argv);

} // namespace kestrun::host
