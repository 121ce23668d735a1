#include "core/file_holders.hpp"

#include "core/proc_files.hpp"
#include "core/unique_fd.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

namespace kestrun {

namespace fs = std::filesystem;

namespace {

bool all_digits(const std::string& name)
{
    return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

// Whether the process's real, effective, saved and file system user ids are all ours: a program of another user,
// or one that took another user's rights, is never ours to kill.
bool ours(int process)
{
    auto status = read_proc_file(process, "status");
    auto line = status ? status->find("\nUid:") : std::string::npos;
    if (line == std::string::npos)
        return false;
    std::istringstream ids(status->substr(line + 5, status->find('\n', line + 1) - line - 5));
    int count = 0;
    for (uid_t id = 0; ids >> id; ++count)
        if (id != ::geteuid())
            return false;
    return count == 4;
}

// Whether the descriptor's open file holds a whole-file lock: the kernel lists it under the descriptor's own
// entry then, not under one that only opened the same file.
bool holds_its_lock(int process, const std::string& descriptor)
{
    auto info = read_proc_file(process, "fdinfo/" + descriptor);
    if (!info)
        return false;
    std::istringstream lines(*info);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("lock:") && line.find(" FLOCK ") != std::string::npos)
            return true;
    return false;
}

// Whether the process of the open /proc folder holds the file's lock. Looked at through that folder, which stays
// the same process's even if its id is taken by another meanwhile.
bool holds_lock(int process, const struct stat& file)
{
    std::error_code error;
    fs::directory_iterator descriptors(fs::path("/proc/self/fd") / std::to_string(process) / "fd", error);
    for (auto end = fs::directory_iterator(); !error && descriptors != end; descriptors.increment(error)) {
        struct stat named {};
        if (::stat(descriptors->path().c_str(), &named) == 0 && named.st_dev == file.st_dev &&
            named.st_ino == file.st_ino && holds_its_lock(process, descriptors->path().filename()))
            return true;
    }
    return false;
}

} // namespace

std::vector<pid_t> kill_lock_holders(int fd)
{
    std::vector<pid_t> killed;
    struct stat file {};
    if (::fstat(fd, &file) != 0)
        return killed;
    // The ids as /proc names them, which in a pid namespace of our own need not be those that getpid() gives.
    std::error_code error;
    auto self = fs::read_symlink("/proc/self", error).native();
    fs::directory_iterator processes("/proc", error);
    for (auto end = fs::directory_iterator(); !error && processes != end; processes.increment(error)) {
        auto name = processes->path().filename().native();
        if (!all_digits(name) || name == self)
            continue;
        // An open /proc folder stands for its process, so that the signal cannot reach another that took its id.
        // (The system call directly: glibc 2.36's header declares its wrapper without C linkage.)
        UniqueFd process(::open(processes->path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (process && ours(process.get()) && holds_lock(process.get(), file) &&
            ::syscall(SYS_pidfd_send_signal, process.get(), SIGKILL, nullptr, 0) == 0)
            killed.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return killed;
}

} // namespace kestrun
