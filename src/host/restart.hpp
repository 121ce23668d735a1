#pragma once

#include "core/result.hpp"

#include <string>
#include <vector>

namespace kestrun::host {

// Starts the program anew with the same command line, from the file that now stands where this
// process's program was (an update may just have replaced it).
Result<void> start_new_instance(const std::vector<std::string>& command_line);

} // namespace kestrun::host
