#pragma once

#include "versions/manifest.hpp"

namespace kestrun::versions {

// Runs the build's runtime with --version-json in the build folder and checks its answer against
// the manifest. Blocks until the runtime has exited (killed after 10 s) and its output is read (for
// about a second more at most).
Result<RuntimeVersion> probe_runtime(const ResolvedBuild& build);

} // namespace kestrun::versions
