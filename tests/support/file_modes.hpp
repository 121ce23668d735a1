#pragma once

#include <sys/types.h>

#include <filesystem>

namespace kestrun::test {

// The permission bits (set-user-id and the like included) of the path itself, links not followed.
unsigned permissions_of(const std::filesystem::path& path);

mode_t current_umask();

} // namespace kestrun::test
