#pragma once

namespace kestrun {

class App;

namespace app {

// The set-up step: runs once on the main thread after the window exists and before any command.
// Finds (or migrates) the data folder, loads the settings, puts back game data that an ended launcher left
// half committed, registers the shared state.
void run_setup(App& app);

} // namespace app
} // namespace kestrun
