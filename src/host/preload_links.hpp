#pragma once

#include "host/embedded_files.hpp"

#include <string>

namespace kestrun::host {

// The Link header of the entry page: the native adapter, which the page fetches only once its entry
// script has run, starts loading beside that script instead. Only the desktop shell sends it, so a page
// in a plain browser still loads its simulated back end alone. Empty when the table has no adapter.
std::string page_preload_links(const EmbeddedFiles& files);

} // namespace kestrun::host
