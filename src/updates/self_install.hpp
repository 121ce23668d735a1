#pragma once

#include "core/files.hpp"

#include <cstdint>
#include <span>

namespace kestrun::updates {

// The program file that a restart starts again: an AppImage's own file rather than its mount, and the
// file now at the path even when the running one has been replaced.
fs::path running_program();

// Replaces the executable file with the new bytes in one rename: they go to a temporary file in the
// same folder, ".<program name>.update-XXXXXX", which takes the old file's mode and is flushed to disk before it
// is renamed over the old one. The file is locked while this run works on it. On any failure the old file stays
// whole and the temporary file is removed.
Result<void> replace_executable(const fs::path& target, std::span<const std::uint8_t> bytes);

// Removes the temporary files of updates beside the program that no running launcher holds: what a run killed
// while it installed an update left. Failures are passed over; the next start tries again.
void remove_ended_updates(const fs::path& target);

} // namespace kestrun::updates
