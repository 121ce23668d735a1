#pragma once

#include "core/child_process.hpp"
#include "core/unique_fd.hpp"

#include <sys/types.h>

#include <filesystem>

namespace kestrun::test {

// How many processes have their working folder in the folder: a way to see that the children
// started in a build folder are gone.
int processes_in(const std::filesystem::path& folder);

// Kills (SIGKILL) every process whose working folder is the folder, and waits until each has ended: what a test's
// scripts left behind.
void kill_processes_in(const std::filesystem::path& folder);

// The id of a process that has ended and been reaped: what a launcher killed earlier leaves in its hidden names.
pid_t ended_process();

// A descriptor of the process (pidfd): unlike its id, it never names another process that takes the id later.
// Empty once the process has ended and been reaped.
UniqueFd open_process(pid_t pid);

// Kills (SIGKILL) the process and waits until it has ended, whoever its parent is: with its last thread go its
// files and the locks on them. A process that is the first of a pid namespace ends only after every other one in
// that namespace. A process that has not ended within a minute fails the test.
void kill_and_await_end(const UniqueFd& process);

// The only child of a child that starts one (unshare --fork): empty when it has none, because it has not started
// it yet or because the child has ended and been reaped.
UniqueFd only_child_of(const ChildProcess& parent);

} // namespace kestrun::test
