#pragma once

#include <sys/types.h>

#include <vector>

namespace kestrun {

// Sends SIGKILL to every other process that has the file of the descriptor open (one of its descriptors names
// the same file, as /proc shows them), and gives their ids. Processes whose descriptors this one may not look
// at are not seen.
std::vector<pid_t> kill_other_holders(int fd);

} // namespace kestrun
