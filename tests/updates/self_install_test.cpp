/*
 * Tests replace_executable and remove_ended_updates on a copy of /usr/bin/true in a temporary
 * folder. A successful install must leave the new bytes with the old mode and nothing else in the
 * folder. Each failure (a program the user cannot change, a full disk, a rename blocked by a
 * folder, a missing program) must leave the old program whole with no temporary file. Installs
 * that need another user or a file size limit run in a forked child, so the test process keeps its
 * own rights and limits.
 */
#include "updates/self_install.hpp"

#include "core/child_process.hpp"
#include "core/unique_fd.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

namespace kestrun::updates {
namespace {

using test::read_text;

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<std::string> names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorted so expectations do not depend on directory order; byte order puts names with a
    // leading dot first.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<int> exit_code_of(const fs::path& program)
{
    ChildSpec spec;
    spec.program = program;
    auto child = ChildProcess::spawn(spec);
    EXPECT_TRUE(child) << child.error();
    if (!child)
        return std::nullopt;
    auto status = child->wait();
    // No code when the spawn fails or the wait reports none.
    return status ? status->code : std::nullopt;
}

// Runs the install in a child process, so that it can drop to another user or limit file sizes
// without touching the test itself. The child hands back the error text (empty: success).
std::string install_in_child(const fs::path& target, const std::vector<std::uint8_t>& bytes,
                             const std::function<void()>& prepare)
{
    int pipe_fds[2];
    EXPECT_EQ(::pipe(pipe_fds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        prepare();
        auto installed = replace_executable(target, bytes);
        std::string text = installed ? "" : installed.error();
        // The _exit below skips atexit handlers and the test framework's teardown in the child.
        [[maybe_unused]] auto ignored = ::write(pipe_fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    // With its own write end closed, the parent reads until end of file, which comes when the
    // child exits.
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    return text;
}

// Another user than root, for whom permissions hold.
void become_nobody()
{
    // Only root drops its rights, and setgid comes before setuid because an unprivileged process
    // can no longer change its group; if either call fails the child exits with 3 and sends no
    // text.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
        ::_exit(3);
}

class SelfInstallTest : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path program = dir / "kestrun-launcher";
    std::string old_bytes = read_text("/usr/bin/true");
    std::string new_bytes = read_text("/usr/bin/false");

    void SetUp() override
    {
        fs::copy_file("/usr/bin/true", program);
        // 0751 is not a default mode, so finding it after an install shows the mode was carried
        // over.
        fs::permissions(program, fs::perms(0751));
    }

    void expect_old_program_untouched()
    {
        EXPECT_EQ(read_text(program), old_bytes);
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"kestrun-launcher"});
    }
};

TEST_F(SelfInstallTest, ReplacesTheProgramWithTheNewBytesAndItsMode)
{
    auto installed = replace_executable(program, bytes_of(new_bytes));
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(read_text(program), new_bytes);
    EXPECT_EQ(fs::status(program).permissions(), fs::perms(0751));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"kestrun-launcher"});
    // Running it shows the replacement is a whole, executable program.
    EXPECT_EQ(exit_code_of(program), 1); // it is `false` now, and it runs
}

TEST_F(SelfInstallTest, ReplacesTheProgramALinkPointsTo)
{
    fs::create_directory(dir / "bin");
    fs::create_symlink(program, dir / "bin" / "kestrun-launcher");
    auto installed = replace_executable(dir / "bin" / "kestrun-launcher", bytes_of(new_bytes));
    ASSERT_TRUE(installed) << installed.error();
    // The link itself stays; only the file it points to is replaced.
    EXPECT_TRUE(fs::is_symlink(dir / "bin" / "kestrun-launcher"));
    EXPECT_EQ(read_text(program), new_bytes);
}

TEST_F(SelfInstallTest, AFileThisUserCannotWriteIsThePackageManagers)
{
    // Starts from a folder its owner can write.
    fs::permissions(dir.path(), fs::perms(0755));
    // The program read-only to the user, or in a folder the user cannot write.
    const std::function<void()> setups[] = {
        [&] { fs::permissions(program, fs::perms(0555)); },
        [&] {
            fs::permissions(program, fs::perms(0755));
            fs::permissions(dir.path(), fs::perms(0555));
            if (::geteuid() == 0) {
                // Under root, the program is given to the user the child drops to, so only the
                // folder's mode can stop the install.
                ASSERT_EQ(::chown(program.c_str(), 65534, 65534), 0);
            }
        },
    };
    // The setups run in turn on the same files; the second resets the program's mode before it
    // locks the folder.
    for (const auto& setup : setups) {
        setup();
        auto error = install_in_child(program, bytes_of(new_bytes), become_nobody);
        EXPECT_EQ(error, program.string() + " cannot be changed by this user. A launcher installed by the system's "
                                            "package manager is updated through the package manager.");
        expect_old_program_untouched();
    }
}

TEST_F(SelfInstallTest, AFailedWriteLeavesTheOldProgramWhole)
{
    auto error = install_in_child(program, bytes_of(new_bytes), [] {
        std::signal(SIGXFSZ, SIG_IGN);
        // 100 bytes is less than the program's size, and the hard limit is lowered too, which only
        // a throwaway child can afford.
        rlimit limit{.rlim_cur = 100, .rlim_max = 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    // The temporary file sits beside the program, named after it with a leading dot.
    EXPECT_TRUE(error.starts_with("cannot write " + dir.path().string() + "/.kestrun-launcher.update-")) << error;
    EXPECT_TRUE(error.ends_with(": File too large")) << error;
    expect_old_program_untouched();
}

TEST_F(SelfInstallTest, AFailedRenameLeavesNoTemporaryFile)
{
    fs::remove(program);
    // A folder that is not empty stands where the program was, so the final rename onto it fails.
    fs::create_directories(program / "in-the-way");
    auto installed = replace_executable(program, bytes_of(new_bytes));
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().starts_with("cannot replace " + program.string() + ": ")) << installed.error();
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"kestrun-launcher"});
    EXPECT_TRUE(fs::is_directory(program / "in-the-way"));
}

TEST_F(SelfInstallTest, AMissingProgramIsNamed)
{
    auto installed = replace_executable(dir / "gone", bytes_of(new_bytes));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "cannot find " + (dir / "gone").string() + ": No such file or directory");
}

// Only a temporary file of an update that no running launcher holds locked goes: a launcher on another data
// folder may be writing one beside the same program.
TEST_F(SelfInstallTest, RemovesTheUpdateFilesThatNoLauncherHolds)
{
    test::TempDir outside;
    auto elsewhere = outside / "file";
    test::write_text(elsewhere, "not ours");
    const std::string held = ".kestrun-launcher.update-Held01";
    const std::vector<std::string> names = {held, ".kestrun-launcher.update-Ended1", ".kestrun-launcher.update-Ended12",
                                            ".other.update-Ended1", "kestrun-launcher.update-Ended1"};
    for (const auto& name : names)
        test::write_text(dir / name, "x");
    fs::create_symlink(elsewhere, dir / ".kestrun-launcher.update-Link01");
    // An exclusive flock on the held file, as a running launcher keeps it, spares that file from
    // removal.
    UniqueFd holder(::open((dir / held).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);

    remove_ended_updates(program);

    // Only ".kestrun-launcher.update-Ended1" goes. Ended12 has a seven-character suffix where
    // Held01 and Ended1 have six, and the other names lack the program's dotted prefix. The link
    // stays, and the file it points to is untouched.
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{".kestrun-launcher.update-Ended12", held, ".kestrun-launcher.update-Link01",
                                        ".other.update-Ended1", "kestrun-launcher", "kestrun-launcher.update-Ended1"}));
    EXPECT_EQ(read_text(elsewhere), "not ours");
}

} // namespace
} // namespace kestrun::updates
