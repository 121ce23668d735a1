#include "core/file_holders.hpp"

#include "core/unique_fd.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrun {

namespace fs = std::filesystem;

namespace {

bool all_digits(const std::string& name)
{
    return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

// Whether the process of the open /proc folder has the file open. Looked at through that folder, which stays
// the same process's even if its id is taken by another meanwhile.
bool holds(int process, const struct stat& file)
{
    std::error_code error;
    fs::directory_iterator descriptors(fs::path("/proc/self/fd") / std::to_string(process) / "fd", error);
    for (auto end = fs::directory_iterator(); !error && descriptors != end; descriptors.increment(error)) {
        struct stat named {};
        if (::stat(descriptors->path().c_str(), &named) == 0 && named.st_dev == file.st_dev &&
            named.st_ino == file.st_ino)
            return true;
    }
    return false;
}

} // namespace

std::vector<pid_t> kill_other_holders(int fd)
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
        if (process && holds(process.get(), file) &&
            ::syscall(SYS_pidfd_send_signal, process.get(), SIGKILL, nullptr, 0) == 0)
            killed.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return killed;
}

} // namespace kestrun
