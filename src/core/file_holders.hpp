#pragma once

#include <sys/types.h>

#include <vector>

namespace kestrun {

// Sends SIGKILL to every other process that holds the lock of the descriptor's file through a descriptor of its
// own (one shared with whoever took the lock, as an inherited one is) and that is this user's in every one of its
// user ids, and gives their ids as /proc names them. Only the player can open a lock file of the player's own, so
// such a process got its descriptor from the player's program that locked the file. A process that merely has the
// file open, another user's, and one whose descriptors this one may not look at are left alone.
std::vector<pid_t> kill_lock_holders(int fd);

} // namespace kestrun
