#pragma once

#include "host/page_origin.hpp"

#include <string>

#include <webkit2/webkit2.h>

namespace kestrun::host {

// Hands one event of the core to `window.__kestrun_event(name, payload)`, which the page's adapter
// defines to reach its subscribers. Main thread only. Events sent before the page has defined it, or
// while the view shows nothing of ours, are not seen, as events before a subscription are not.
void deliver_event(WebKitWebView* view, const PageOrigin& origin, const std::string& name,
                   const std::string& payload_json);

} // namespace kestrun::host
