#pragma once

namespace kestrun::host {

// Wires the launcher into the application host and runs the event loop until the window closes.
int run(int argc, char** argv);

} // namespace kestrun::host
