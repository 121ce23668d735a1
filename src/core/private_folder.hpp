#pragma once

#include "core/result.hpp"

#include <filesystem>

namespace kestrun {

// Where the launcher keeps what only the player may reach: the locks of the folders it works in, and the sockets a
// second start meets it on. In the session's runtime folder ($XDG_RUNTIME_DIR, else /run/user/<uid>), else in
// /tmp/kestrun-launcher-<uid>, else, where another user took that name first, in ~/.cache/kestrun-launcher of the
// player's home (tried before /tmp once it is there); made 0700, and used only while it is a folder of the player's
// own that nobody else may enter, not a link. The error says why none is.
Result<std::filesystem::path> private_folder();

} // namespace kestrun
