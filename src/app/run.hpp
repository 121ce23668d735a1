#pragma once

namespace kestrun::app {

// Wires the launcher into the application host and runs the event loop until the window closes.
int run(int argc, char** argv);

} // namespace kestrun::app
