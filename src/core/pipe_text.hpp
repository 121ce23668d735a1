#pragma once

#include "core/output_grace.hpp"
#include "core/unique_fd.hpp"

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace kestrun {

// One read of at most `size` bytes, tried again when a signal interrupts it: what read(2) gives.
ssize_t read_some(int fd, char* buffer, std::size_t size);

// What a child writes on a pipe, read until the pipe ends or fails, or until the grace has run out,
// of which the last `limit` bytes are kept: a child may write without end, and all of it is read, so
// that it never stalls on a full pipe. A part cut off begins with its first whole line. It is given as
// text, or empty text when it is not UTF-8; the pipe is closed afterwards.
std::string read_pipe_tail(UniqueFd pipe, const OutputGrace& grace, std::size_t limit);

} // namespace kestrun
