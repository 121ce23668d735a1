/*
 * Tests open_lock_file and try_lock. The file made is a regular file of mode 0600 even under a
 * umask that would strip every permission. A readable file or a symbolic link already at the path
 * is replaced rather than reused or followed, and a lock taken through one open file is refused
 * through another. mode_of uses lstat, so a link at the path would report its own type instead of
 * its target's.
 */
#include "core/lock_file.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace kestrun {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& file)
{
    // lstat, not stat: the S_ISREG check below must see a link left at the path, not the file it
    // points to.
    struct stat info {};
    EXPECT_EQ(::lstat(file.c_str(), &info), 0);
    return info.st_mode;
}

TEST(LockFile, IsAFileOfThePlayersOwnThatNobodyElseCanOpen)
{
    test::TempDir dir;
    // A umask of 0777 would clear every permission bit that open's mode asks for, so a result of
    // 0600 shows that the mode does not come from the umask.
    auto old_umask = ::umask(0777);
    auto made = open_lock_file(dir / "made.lock");
    ::umask(old_umask);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(mode_of(dir / "made.lock") & 07777, 0600u);

    // Whoever opened an older, readable file and locked it holds nothing that counts.
    test::write_text(dir / "old.lock", "");
    fs::permissions(dir / "old.lock", fs::perms(0644));
    // The stranger opens the old file read-only and locks it. After the replacement, try_lock on
    // the new file still gives Taken, so the stranger's lock is on a file that no longer counts.
    UniqueFd stranger(::open((dir / "old.lock").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(stranger.get(), LOCK_EX), 0);
    auto replaced = open_lock_file(dir / "old.lock");
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_EQ(mode_of(dir / "old.lock") & 07777, 0600u);
    EXPECT_EQ(*try_lock(replaced->get()), LockTry::Taken);

    // A link is not followed: its target stays as it was.
    test::write_text(dir / "target", "kept");
    fs::create_symlink(dir / "target", dir / "link.lock");
    auto instead_of_link = open_lock_file(dir / "link.lock");
    ASSERT_TRUE(instead_of_link) << instead_of_link.error();
    EXPECT_TRUE(S_ISREG(mode_of(dir / "link.lock")));
    EXPECT_EQ(test::read_text(dir / "target"), "kept");
}

TEST(LockFile, IsHeldOnlyWhileAnotherOpenFileHoldsIt)
{
    test::TempDir dir;
    auto first = open_lock_file(dir / "a.lock");
    // Two calls give two separate open files, and flock conflicts between them even within one
    // process.
    auto second = open_lock_file(dir / "a.lock");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*try_lock(first->get()), LockTry::Taken);
    EXPECT_EQ(*try_lock(second->get()), LockTry::Held);
    // Resetting the first descriptor closes it, which releases its lock, so the second can now
    // take it.
    first->reset();
    EXPECT_EQ(*try_lock(second->get()), LockTry::Taken);
}

} // namespace
} // namespace kestrun
