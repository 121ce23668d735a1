#pragma once

#include "core/result.hpp"
#include "core/unique_fd.hpp"

#include <filesystem>

namespace kestrun {

namespace fs = std::filesystem;

// A lock that only the player can take or hold: a file of the player's own at the name, mode 0600, opened without
// following a link and closed on exec. A file there that is not the player's own, that others may open or that the
// player may not, is replaced by a new one, so that a lock taken through it no longer counts. Where the folder cannot
// be written, a file already there serves when it is the player's own and 0600. The error is the operating system's
// text.
Result<UniqueFd> open_lock_file(const fs::path& file);

enum class LockTry { Taken, Held };

// Takes the open file's exclusive lock without waiting: Taken, or Held while another open file holds it. Any other
// failure (no locks on some network file systems) is the operating system's text, never read as held.
Result<LockTry> try_lock(int fd);

} // namespace kestrun
