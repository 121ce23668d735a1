#include "core/child_process.hpp"
#include "support/processes.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace kestrun {
namespace {

ChildSpec shell(std::string script, std::vector<std::string> more = {})
{
    ChildSpec spec;
    spec.program = "/bin/sh";
    spec.arguments = {"-c", std::move(script), "sh"};
    spec.arguments.insert(spec.arguments.end(), more.begin(), more.end());
    return spec;
}

std::string read_to_end(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// Runs the child to its end and gives its standard output and exit status.
std::pair<std::string, ExitStatus> run(ChildSpec spec)
{
    spec.stdout_to = ChildOutput::pipe();
    auto child = ChildProcess::spawn(spec);
    EXPECT_TRUE(child.ok()) << child.error();
    auto out = child->take_stdout();
    std::string text = read_to_end(out.get());
    auto status = child->wait();
    EXPECT_TRUE(status.ok());
    return {text, *status};
}

bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// The ways of starting a child: posix_spawn; a fork on the thread that lasts as long as the launcher; and that fork
// under the first process of a pid namespace of the child's own (as root: a pid namespace alone).
struct StartWay {
    const char* name;
    bool ends_with_launcher;
    bool own_pid_namespace;
};
constexpr StartWay start_ways[] = {
    {"spawned", false, false}, {"forked", true, false}, {"in a pid namespace", true, true}};

ChildSpec started(ChildSpec spec, const StartWay& way)
{
    spec.ends_with_launcher = way.ends_with_launcher;
    spec.own_pid_namespace = way.own_pid_namespace;
    return spec;
}

TEST(ChildProcess, PassesArgumentsAsTheyAreWithoutAShell)
{
    auto [out, status] = run(shell(R"(printf '[%s]\n' "$@")", {"a b", "$(touch /tmp/x)", "; echo no", "", "~/x"}));
    EXPECT_EQ(out, "[a b]\n[$(touch /tmp/x)]\n[; echo no]\n[]\n[~/x]\n");
    EXPECT_EQ(status.code, 0);
}

TEST(ChildProcess, RunsInTheWorkingFolderWithTheEnvironmentChanged)
{
    ::setenv("KESTRUN_CHILD_TEST_KEEP", "kept", 1);
    ::setenv("KESTRUN_CHILD_TEST_DROP", "dropped", 1);
    auto spec =
        shell(R"(pwd; echo "$KESTRUN_CHILD_TEST_KEEP ${KESTRUN_CHILD_TEST_DROP-unset} $KESTRUN_CHILD_TEST_ADD")");
    spec.working_dir = "/usr";
    spec.environment = {{"KESTRUN_CHILD_TEST_DROP", std::nullopt}, {"KESTRUN_CHILD_TEST_ADD", "added"}};
    EXPECT_EQ(run(spec).first, "/usr\nkept unset added\n");
}

TEST(ChildProcess, FindsARelativeProgramFromOurWorkingFolder)
{
    auto ours = fs::current_path();
    fs::current_path("/usr/bin");
    ChildSpec spec;
    spec.program = "./env";
    spec.working_dir = "/";
    auto [out, status] = run(spec);
    fs::current_path(ours);
    EXPECT_EQ(status.code, 0);
    EXPECT_NE(out.find("PATH="), std::string::npos);
}

TEST(ChildProcess, ReadsStandardInputFromTheNullDeviceUnlessGivenOne)
{
    EXPECT_EQ(run(shell("cat; echo end")).first, "end\n");

    std::unique_ptr<FILE, decltype(&fclose)> input(tmpfile(), fclose);
    fputs("from the file\n", input.get());
    fflush(input.get());
    rewind(input.get());
    auto spec = shell("cat");
    spec.stdin_fd = fileno(input.get());
    EXPECT_EQ(run(spec).first, "from the file\n");
}

TEST(ChildProcess, SendsOutputsToAFileOrDiscardsThem)
{
    std::unique_ptr<FILE, decltype(&fclose)> log(tmpfile(), fclose);
    auto spec = shell("echo out; echo err >&2");
    spec.stdout_to = ChildOutput::file(fileno(log.get()));
    spec.stderr_to = ChildOutput::file(fileno(log.get()));
    auto child = ChildProcess::spawn(spec);
    ASSERT_TRUE(child.ok());
    EXPECT_FALSE(child->take_stdout());
    ASSERT_TRUE(child->wait().ok());
    rewind(log.get());
    EXPECT_EQ(read_to_end(fileno(log.get())), "out\nerr\n");

    auto quiet = shell("echo out; echo err >&2; exit 4");
    quiet.stderr_to = ChildOutput::discard();
    auto [out, status] = run(quiet);
    EXPECT_EQ(out, "out\n");
    EXPECT_EQ(status.code, 4);
}

TEST(ChildProcess, PipesStandardErrorOnItsOwn)
{
    auto spec = shell("echo out; echo err >&2");
    spec.stderr_to = ChildOutput::pipe();
    auto child = ChildProcess::spawn(spec);
    ASSERT_TRUE(child.ok());
    auto err = child->take_stderr();
    EXPECT_EQ(read_to_end(err.get()), "err\n");
    ASSERT_TRUE(child->wait().ok());
}

TEST(ChildProcess, TryWaitAnswersAtOnceAndKillEndsTheChild)
{
    auto child = ChildProcess::spawn(shell("sleep 30"));
    ASSERT_TRUE(child.ok());
    auto running = child->try_wait();
    ASSERT_TRUE(running.ok());
    EXPECT_FALSE(running->has_value());

    child->kill();
    auto status = child->wait();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status->code, std::nullopt);
    // Asking again after the reap gives the same answer and sends nothing to a pid that may be reused.
    child->kill();
    auto again = child->try_wait();
    ASSERT_TRUE(again.ok() && again->has_value());
    EXPECT_EQ((*again)->code, std::nullopt);
}

TEST(ChildProcess, KillReachesTheHelpersOfAChildThatLeadsItsGroup)
{
    // The helper holds the pipe: its end is seen only once every holder is gone.
    auto spec = shell("sleep 30 & echo started; wait");
    spec.stdout_to = ChildOutput::pipe();
    spec.own_process_group = true;
    auto child = ChildProcess::spawn(spec);
    ASSERT_TRUE(child.ok());
    auto out = child->take_stdout();
    char line[8];
    ASSERT_EQ(::read(out.get(), line, sizeof line), 8);
    EXPECT_EQ(::getpgid(child->pid()), child->pid());

    child->kill();
    EXPECT_EQ(read_to_end(out.get()), "");
    ASSERT_TRUE(child->wait().ok());
}

TEST(ChildProcess, APauseEndsWithTheChildAndLeavesItToBeReaped)
{
    auto child = ChildProcess::spawn(shell("exit 7"));
    ASSERT_TRUE(child.ok());
    // Were the pause to run its whole length, the test would run into its time limit.
    child->pause_until_end(std::chrono::hours(1));
    auto ended = child->has_ended();
    ASSERT_TRUE(ended.ok()) << ended.error();
    EXPECT_TRUE(*ended);
    auto again = child->has_ended();
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(*again);
    auto status = child->try_wait();
    ASSERT_TRUE(status.ok() && status->has_value());
    EXPECT_EQ((*status)->code, 7);
}

TEST(ChildProcess, TryWaitReportsTheExitCode)
{
    auto child = ChildProcess::spawn(shell("exit 12"));
    ASSERT_TRUE(child.ok());
    std::optional<ExitStatus> status;
    while (!status) {
        auto polled = child->try_wait();
        ASSERT_TRUE(polled.ok());
        status = *polled;
        ::usleep(5000);
    }
    EXPECT_EQ(status->code, 12);
}

TEST(ChildProcess, AnOwnerThatGoesKillsAndReapsItsChild)
{
    pid_t pid;
    {
        auto child = ChildProcess::spawn(shell("sleep 30"));
        ASSERT_TRUE(child.ok());
        pid = child->pid();
        ChildProcess moved = std::move(child).value();
        EXPECT_TRUE(process_exists(pid));
    }
    EXPECT_FALSE(process_exists(pid));
}

TEST(ChildProcess, StartFailuresGiveTheSystemsText)
{
    char not_executable[] = "/tmp/kestrun-child-test-XXXXXX";
    ::close(::mkstemp(not_executable));
    struct Case {
        const char* program;
        const char* working_dir;
        const char* message;
    };
    for (const auto& way : start_ways) {
        SCOPED_TRACE(way.name);
        for (auto [program, working_dir, message] : {
                 Case{"/nonexistent/program", "", "No such file or directory"},
                 Case{not_executable, "", "Permission denied"},
                 Case{"/bin/true", "/nonexistent/folder", "No such file or directory"},
             }) {
            ChildSpec spec;
            spec.program = program;
            spec.working_dir = working_dir;
            auto child = ChildProcess::spawn(started(spec, way));
            ASSERT_FALSE(child.ok()) << program;
            EXPECT_EQ(child.error(), message) << program;
        }
        auto closed = shell("true");
        closed.stdout_to = ChildOutput::file(-1);
        EXPECT_EQ(ChildProcess::spawn(started(closed, way)).error(), "Bad file descriptor");
    }
    ::unlink(not_executable);
}

TEST(ChildProcess, AChildThatEndsWithTheLauncherIsStartedLikeAnyOther)
{
    ::setenv("KESTRUN_CHILD_TEST_DROP", "dropped", 1);
    for (const auto& way : start_ways) {
        SCOPED_TRACE(way.name);
        std::unique_ptr<FILE, decltype(&fclose)> input(tmpfile(), fclose), kept(tmpfile(), fclose);
        fputs("from the file\n", input.get());
        fflush(input.get());
        rewind(input.get());
        // One of our own descriptors, closed at an exec unless it is handed on. Its number is whichever is free,
        // which may take more digits than the shell's redirections do: the script reaches it by its name.
        int kept_fd = ::fcntl(fileno(kept.get()), F_DUPFD_CLOEXEC, 0);
        ASSERT_GE(kept_fd, 0);
        auto spec = shell(R"(pwd; echo "${KESTRUN_CHILD_TEST_DROP-unset} $KESTRUN_CHILD_TEST_ADD"; cat
echo kept >>/dev/fd/$1; echo err >&2; read -r _ _ _ _ group _ < /proc/self/stat; echo "group $group")",
                          {std::to_string(kept_fd)});
        spec.working_dir = "/usr";
        spec.environment = {{"KESTRUN_CHILD_TEST_DROP", std::nullopt}, {"KESTRUN_CHILD_TEST_ADD", "added"}};
        spec.stdin_fd = fileno(input.get());
        spec.own_process_group = true;
        spec.inherited_fds = {kept_fd};
        spec.stdout_to = ChildOutput::pipe();
        auto child = ChildProcess::spawn(started(spec, way));
        ::close(kept_fd);
        ASSERT_TRUE(child.ok()) << child.error();
        // The group is led by the process the launcher knows, which a kill of the group reaches.
        EXPECT_EQ(read_to_end(child->take_stdout().get()),
                  "/usr\nunset added\nfrom the file\ngroup " + std::to_string(child->pid()) + "\n");
        EXPECT_EQ(child->wait()->code, 0);
        rewind(kept.get());
        EXPECT_EQ(read_to_end(fileno(kept.get())), "kept\n");
    }
}

// The kernel ties the death signal to the thread that forked the child, so a child started from a thread that
// ends must not die with that thread.
TEST(ChildProcess, AChildThatEndsWithTheLauncherOutlivesTheThreadThatStartedIt)
{
    using namespace std::chrono_literals;
    auto spec = shell("sleep 30");
    spec.ends_with_launcher = true;
    std::optional<Result<ChildProcess>> child;
    std::thread([&] { child.emplace(ChildProcess::spawn(spec)); }).join();
    ASSERT_TRUE(child->ok()) << child->error();
    std::this_thread::sleep_for(300ms);
    auto ended = (*child)->try_wait();
    ASSERT_TRUE(ended.ok());
    EXPECT_FALSE(ended->has_value()) << "the child died with the thread that started it";
}

// Helpers that keep nothing of the child's: one started by Python's subprocess, which closes every descriptor above
// the standard three, and one in a session of its own. The child tells when both run, then waits for a line.
TEST(ChildProcess, EveryProcessAChildInItsPidNamespaceStartedEndsWithIt)
{
    struct Case {
        const StartWay& way;
        bool killed;
        int left;
    };
    for (auto [way, killed, left] : {
             Case{start_ways[1], false, 2},
             Case{start_ways[2], false, 0},
             Case{start_ways[2], true, 0},
         }) {
        SCOPED_TRACE(std::string(way.name) + (killed ? ", killed" : ", ended"));
        test::TempDir folder;
        auto spec = shell(
            R"(/usr/bin/python3 -c 'import subprocess; subprocess.Popen(["sleep", "60"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)'
setsid sleep 60 </dev/null >/dev/null 2>&1 &
echo ready; read -r _)");
        spec.working_dir = folder.path();
        spec.own_process_group = true;
        spec.stdout_to = ChildOutput::pipe();
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        UniqueFd line_read(ends[0]), line_write(ends[1]);
        spec.stdin_fd = line_read.get();
        auto child = ChildProcess::spawn(started(spec, way));
        ASSERT_TRUE(child.ok()) << child.error();
        line_read.reset();
        auto out = child->take_stdout();
        char ready[6];
        ASSERT_EQ(::read(out.get(), ready, sizeof ready), 6);
        // The child and both helpers, each in the folder.
        EXPECT_EQ(test::processes_in(folder.path()), 3);

        if (killed)
            child->kill();
        else
            ASSERT_EQ(::write(line_write.get(), "\n", 1), 1);
        auto status = child->wait();
        ASSERT_TRUE(status.ok());
        EXPECT_EQ(status->code, killed ? std::nullopt : std::optional(0));
        EXPECT_EQ(test::processes_in(folder.path()), left);
        test::kill_processes_in(folder.path());
    }
}

// The child under the first process of its namespace ends as any other would: the signals that end a process by
// default end it too, and the launcher hears its own code.
TEST(ChildProcess, AChildEndsTheSameWayHoweverItWasStarted)
{
    struct Case {
        const char* script;
        std::optional<int> code;
        // Whether the launcher closes its end of the child's standard output at once.
        bool output_closed = false;
    };
    for (const auto& way : start_ways) {
        SCOPED_TRACE(way.name);
        for (auto [script, code, output_closed] : {
                 Case{"exit 3", 3},
                 Case{"kill -TERM $$", std::nullopt},
                 Case{"kill -KILL $$", std::nullopt},
                 // A pipe without a reader fills up after at most 64 KiB; the next write breaks it.
                 Case{"i=0; while [ $i -lt 100000 ]; do echo x || exit 7; i=$((i+1)); done", std::nullopt, true},
             }) {
            auto spec = shell(script);
            spec.stdout_to = ChildOutput::pipe();
            auto child = ChildProcess::spawn(started(spec, way));
            ASSERT_TRUE(child.ok()) << child.error();
            auto out = child->take_stdout();
            if (output_closed)
                out.reset();
            auto status = child->wait();
            ASSERT_TRUE(status.ok());
            EXPECT_EQ(status->code, code) << script;
        }
    }
}

} // namespace
} // namespace kestrun
