#pragma once

#include <sys/types.h>

#include <filesystem>

namespace kestrun::test {

// How many processes have their working folder in the folder: a way to see that the children
// started in a build folder are gone.
int processes_in(const std::filesystem::path& folder);

// Kills (SIGKILL) every process whose working folder is the folder: what a test's scripts left behind.
void kill_processes_in(const std::filesystem::path& folder);

// The id of a process that has ended and been reaped: what a launcher killed earlier leaves in its hidden names.
pid_t ended_process();

} // namespace kestrun::test
