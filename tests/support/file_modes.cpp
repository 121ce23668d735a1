/*
 * Test helpers for file modes: reading a path's permission bits without following links, reading
 * the umask without leaving it changed, and setting the immutable inode flag. ImmutableFile sets
 * the flag at construction and, at destruction, walks its folder and clears the flag on every
 * regular file there.
 */
#include "support/file_modes.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrun::test {

unsigned permissions_of(const std::filesystem::path& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    // The mask keeps set-user-id, set-group-id and sticky bits but drops the file-type bits; a
    // failed lstat leaves the zeroed struct, giving 0.
    return status.st_mode & 07777;
}

mode_t current_umask()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

namespace {

bool set_immutable(const std::filesystem::path& file, bool immutable)
{
    int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // Other flags are kept; if the get failed, && skips the set.
    flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

} // namespace

ImmutableFile::ImmutableFile(const std::filesystem::path& file, std::filesystem::path folder)
    : m_folder(std::move(folder)), m_made(set_immutable(file, true))
{
}

ImmutableFile::~ImmutableFile()
{
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator entries(m_folder, error), end; !error && entries != end;
         entries.increment(error))
        if (entries->is_regular_file(error))
            set_immutable(entries->path(), false);
}

} // namespace kestrun::test
