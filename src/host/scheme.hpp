#pragma once

#include "host/app_context.hpp"

#include <webkit2/webkit2.h>

namespace kestrun::host {

// Serves the embedded front end from memory under the program's own scheme. The context must not
// outlive app_context.
void register_embedded_scheme(WebKitWebContext* context, const AppContext& app_context);

} // namespace kestrun::host
