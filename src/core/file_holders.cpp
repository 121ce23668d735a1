#include "core/file_holders.hpp"

#include "core/unique_fd.hpp"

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

std::optional<pid_t> process_id(const fs::path& entry)
{
    auto name = entry.filename().native();
    pid_t pid = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc{} || end != name.data() + name.size() || pid <= 0)
        return std::nullopt;
    return pid;
}

bool holds(const fs::path& process, const struct stat& file)
{
    std::error_code error;
    fs::directory_iterator descriptors(process / "fd", error);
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
    std::error_code error;
    fs::directory_iterator processes("/proc", error);
    for (auto end = fs::directory_iterator(); !error && processes != end; processes.increment(error)) {
        auto pid = process_id(processes->path());
        if (!pid || *pid == ::getpid())
            continue;
        // The process is pinned before it is looked at, so that the signal cannot reach another that took its
        // id meanwhile. (The system calls directly: glibc 2.36's header declares their wrappers without C linkage.)
        UniqueFd pinned(static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0)));
        if (pinned && holds(processes->path(), file) &&
            ::syscall(SYS_pidfd_send_signal, pinned.get(), SIGKILL, nullptr, 0) == 0)
            killed.push_back(*pid);
    }
    return killed;
}

} // namespace kestrun
