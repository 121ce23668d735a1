#pragma once

#include "core/result.hpp"

#include <filesystem>

namespace kestrun {

// Where the launcher keeps what only the player may reach: the locks of the folders it works in, and the sockets a
// second start meets it on. $XDG_RUNTIME_DIR/kestrun-launcher, else /tmp/kestrun-launcher-<uid>; made 0700, and
// used only while it is a folder of the player's own that nobody else may enter, not a link. The error says why not.
Result<std::filesystem::path> private_folder();

} // namespace kestrun
