#include "support/processes.hpp"

#include <gtest/gtest.h>

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace kestrun::test {

namespace fs = std::filesystem;

namespace {

bool works_in(pid_t pid, const fs::path& folder)
{
    std::error_code error;
    auto cwd = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "cwd", error);
    return !error && cwd == folder;
}

std::vector<pid_t> pids_in(const fs::path& folder)
{
    std::vector<pid_t> pids;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        // Only the numbered entries are processes; "self" would count this one twice.
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (works_in(std::stoi(name), folder))
            pids.push_back(std::stoi(name));
    }
    return pids;
}

// The ids that /proc lists as the process's children (those of its first thread, which alone starts any here).
std::vector<pid_t> children_of(pid_t pid)
{
    std::ifstream listed(fs::path("/proc") / std::to_string(pid) / "task" / std::to_string(pid) / "children");
    std::vector<pid_t> children;
    for (pid_t child; listed >> child;)
        children.push_back(child);
    return children;
}

} // namespace

int processes_in(const fs::path& folder) { return static_cast<int>(pids_in(folder).size()); }

void kill_processes_in(const fs::path& folder)
{
    for (auto pid : pids_in(folder))
        // Looked at again through the descriptor: the id may have gone to another process since the listing.
        if (auto process = open_process(pid); process && works_in(pid, folder))
            kill_and_await_end(process);
}

pid_t ended_process()
{
    auto pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

UniqueFd open_process(pid_t pid)
{
    // The system call directly: glibc 2.36's header declares its wrapper without C linkage.
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

void kill_and_await_end(const UniqueFd& process)
{
    ::syscall(SYS_pidfd_send_signal, process.get(), SIGKILL, nullptr, 0);
    // The descriptor becomes readable once the process has ended, reaped or not.
    pollfd end{process.get(), POLLIN, 0};
    int answered;
    do
        answered = ::poll(&end, 1, 60'000);
    while (answered < 0 && errno == EINTR);
    EXPECT_EQ(answered, 1) << "a process killed a minute ago has not ended";
}

UniqueFd only_child_of(const ChildProcess& parent)
{
    auto children = children_of(parent.pid());
    if (children.size() != 1)
        return {};
    auto child = open_process(children.front());
    // Still listed once the descriptor is open: not reaped, so the descriptor is the child's.
    if (children_of(parent.pid()) != children)
        return {};
    return child;
}

} // namespace kestrun::test
