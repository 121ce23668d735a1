#pragma once

#include <filesystem>

namespace kestrun::test {

// How many processes have their working folder in the folder: a way to see that the children
// started in a build folder are gone.
int processes_in(const std::filesystem::path& folder);

// Kills (SIGKILL) every process whose working folder is the folder: what a test's scripts left behind.
void kill_processes_in(const std::filesystem::path& folder);

} // namespace kestrun::test
