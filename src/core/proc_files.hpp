#pragma once

#include <optional>
#include <string>

namespace kestrun {

// A file under /proc, read from the folder given (an open /proc/<pid>, or AT_FDCWD for a whole path) up to a limit
// well above what the kernel writes there: such files give no size to trust. Nothing when it cannot be read.
std::optional<std::string> read_proc_file(int folder, const std::string& name);

// Whether /proc numbers processes as this process sees them: not so in a pid namespace of its own where /proc was
// left mounted from outside, and then a process's id means nothing there.
bool proc_numbers_ours();

} // namespace kestrun
