#include "support/file_modes.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kestrun::test {

unsigned permissions_of(const std::filesystem::path& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

mode_t current_umask()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace kestrun::test
