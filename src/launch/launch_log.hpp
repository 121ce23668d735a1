#pragma once

#include "launch/launch_plan.hpp"

#include <optional>
#include <string>

namespace kestrun::launch {

// logs/<game>-<seconds since 1970>.log, or with -2, -3 ... before the extension when that is taken.
fs::path launch_log_path(const fs::path& logs_dir, std::string_view game);

// The first line of the log: the command line and the build it came from.
std::string launch_header(const LaunchPlan& plan);

// The last line of the log: the exit code, or none when a signal ended the game.
std::string exit_line(std::optional<int> code);

// What to tell the user about a failed game: its last "error:" line, else its last panic together
// with the line after it; none when the log holds neither (or cannot be read as text).
std::optional<std::string> find_exit_message(const fs::path& log);

} // namespace kestrun::launch
