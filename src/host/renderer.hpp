#pragma once

namespace kestrun::host {

// Picks WebKit's renderer before the first web context exists. Call once, first thing.
void choose_renderer();

} // namespace kestrun::host
