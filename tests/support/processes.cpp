#include "support/processes.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace kestrun::test {

namespace fs = std::filesystem;

namespace {

std::vector<pid_t> pids_in(const fs::path& folder)
{
    std::vector<pid_t> pids;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        // Only the numbered entries are processes; "self" would count this one twice.
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        auto cwd = fs::read_symlink(entry.path() / "cwd", error);
        if (!error && cwd == folder)
            pids.push_back(std::stoi(name));
    }
    return pids;
}

} // namespace

int processes_in(const fs::path& folder) { return static_cast<int>(pids_in(folder).size()); }

void kill_processes_in(const fs::path& folder)
{
    for (auto pid : pids_in(folder))
        ::kill(pid, SIGKILL);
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

} // namespace kestrun::test
