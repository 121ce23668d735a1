#include "core/lock_file.hpp"

#include "core/files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace kestrun {

namespace {

constexpr mode_t own_mode = 0600;
constexpr int open_flags = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

Result<bool> players_own(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return fail(os_error_text(errno));
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 07777) == own_mode;
}

// A new file beside the old one, given the name in one rename: whoever opened the old file keeps only that.
Result<UniqueFd> replace(const fs::path& file)
{
    std::string name = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd)
        return fail(os_error_text(errno));
    if (::fchmod(fd.get(), own_mode) != 0 || ::rename(name.c_str(), file.c_str()) != 0) {
        auto error = errno;
        ::unlink(name.c_str());
        return fail(os_error_text(error));
    }
    return fd;
}

} // namespace

Result<UniqueFd> open_lock_file(const fs::path& file)
{
    // Made now: the player's own, whatever the umask took away.
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | open_flags, own_mode));
    if (fd) {
        if (::fchmod(fd.get(), own_mode) != 0)
            return fail(os_error_text(errno));
        return fd;
    }
    if (errno == EEXIST)
        fd = UniqueFd(::open(file.c_str(), O_RDWR | open_flags));
    if (!fd && (errno == EROFS || errno == EACCES)) {
        int cannot_make = errno;
        fd = UniqueFd(::open(file.c_str(), O_RDONLY | open_flags));
        // No file there to serve instead: what kept one from being made is the answer.
        if (!fd && errno == ENOENT)
            return fail(os_error_text(cannot_make));
    }
    // A link at the name is nobody's lock file, and one the player may not open is another user's (left by a run as
    // root, say).
    if (!fd && (errno == ELOOP || errno == EACCES))
        return replace(file);
    if (!fd)
        return fail(os_error_text(errno));
    if (TRY(players_own(fd.get())))
        return fd;
    return replace(file);
}

Result<LockTry> try_lock(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return LockTry::Taken;
    if (errno == EWOULDBLOCK)
        return LockTry::Held;
    return fail(os_error_text(errno));
}

} // namespace kestrun
