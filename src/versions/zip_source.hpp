#pragma once

#include "core/unique_fd.hpp"

#include <zip.h>

namespace kestrun::versions {

// A libzip source over an open archive file that reads ahead in large windows with pread: libzip asks for a
// few kilobytes at a time and seeks before each entry, which read straight from the file would cost a pair
// of system calls every time. Only the window is held, never the whole archive. Takes the descriptor; the
// source closes it when libzip frees the source. None, with the error set, when it cannot be made.
zip_source_t* read_ahead_source(UniqueFd file, zip_error_t* error);

} // namespace kestrun::versions
