#include "core/child_process.hpp"

#include "core/files.hpp"
#include "core/lifelong_thread.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

extern char** environ;

namespace kestrun {

namespace {

// One descriptor of the child made ready before the exec: a copy of one of ours, or the null device.
struct DescriptorStep {
    int target;
    // None: the null device, opened with the flags.
    std::optional<int> source;
    int null_flags = O_RDONLY;
};

// Everything the child needs, made in the parent: between a fork and an exec only plain system calls are safe.
struct Launch {
    fs::path program;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::vector<DescriptorStep> steps;
    fs::path working_dir;
    bool own_process_group = false;
};

class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&m_actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&m_actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

// A child starts with no signal blocked and SIGPIPE at its default, whatever this process and the
// spawning thread have set for themselves: an ignored signal would otherwise survive the exec.
class SpawnAttributes {
public:
    explicit SpawnAttributes(bool own_process_group)
    {
        posix_spawnattr_init(&m_attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&m_attributes, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&m_attributes, &defaults);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (own_process_group) {
            posix_spawnattr_setpgroup(&m_attributes, 0);
            flags |= POSIX_SPAWN_SETPGROUP;
        }
        posix_spawnattr_setflags(&m_attributes, flags);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&m_attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    const posix_spawnattr_t* get() const { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

// A descriptor that is not open is refused at once, not in the child.
Result<void> add_copy(std::vector<DescriptorStep>& steps, int source, int target)
{
    if (::fcntl(source, F_GETFD) < 0)
        return fail(os_error_text(errno));
    steps.push_back({target, source});
    return {};
}

// The parent's ends of the pipes are close-on-exec so that no other child started meanwhile holds
// them open (a reader waiting for the end of a pipe would wait for that child too).
Result<void> add_output(std::vector<DescriptorStep>& steps, const ChildOutput& output, int target, UniqueFd& read_end,
                        UniqueFd& write_end)
{
    switch (output.kind) {
    case ChildOutput::Kind::Discard:
        steps.push_back({target, std::nullopt, O_WRONLY});
        return {};
    case ChildOutput::Kind::File:
        return add_copy(steps, output.fd, target);
    case ChildOutput::Kind::Pipe: {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return fail(os_error_text(errno));
        read_end = UniqueFd(ends[0]);
        write_end = UniqueFd(ends[1]);
        return add_copy(steps, write_end.get(), target);
    }
    }
    return {};
}

std::vector<std::string> child_environment(const std::map<std::string, std::optional<std::string>>& changes)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text = *entry;
        if (!changes.contains(std::string(text.substr(0, text.find('=')))))
            entries.emplace_back(text);
    }
    for (const auto& [name, value] : changes)
        if (value)
            entries.push_back(name + "=" + *value);
    return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

Result<pid_t> spawn_now(Launch& launch)
{
    FileActions actions;
    for (const auto& step : launch.steps) {
        int error = step.source
                        ? posix_spawn_file_actions_adddup2(actions.get(), *step.source, step.target)
                        : posix_spawn_file_actions_addopen(actions.get(), step.target, "/dev/null", step.null_flags, 0);
        if (error != 0)
            return fail(os_error_text(error));
    }
    if (!launch.working_dir.empty())
        if (int error = posix_spawn_file_actions_addchdir_np(actions.get(), launch.working_dir.c_str()); error != 0)
            return fail(os_error_text(error));
    auto argv = pointers_to(launch.arguments);
    auto envp = pointers_to(launch.environment);
    SpawnAttributes attributes(launch.own_process_group);
    pid_t pid = -1;
    int error = posix_spawn(&pid, launch.program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
    if (error != 0)
        return fail(os_error_text(error));
    return pid;
}

bool ready_descriptor(const DescriptorStep& step)
{
    if (!step.source) {
        int opened = ::open("/dev/null", step.null_flags);
        if (opened < 0)
            return false;
        if (opened == step.target)
            return true;
        bool copied = ::dup2(opened, step.target) >= 0;
        ::close(opened);
        return copied;
    }
    // A descriptor copied onto its own number keeps its close-on-exec flag, so it is cleared instead.
    if (*step.source == step.target)
        return ::fcntl(step.target, F_SETFD, 0) == 0;
    return ::dup2(*step.source, step.target) >= 0;
}

// The child's side of a fork: plain system calls only, as another thread may have held any lock at the fork.
// The death signal is asked for first, then the parent is checked: one that ended before the request would
// never send it, and nobody would hear of this child.
[[noreturn]] void become_child(const Launch& launch, char* const* argv, char* const* envp, pid_t parent, int report)
{
    bool ready = ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0;
    if (::getppid() != parent)
        ::_exit(127);
    ready = ready && (!launch.own_process_group || ::setpgid(0, 0) == 0);
    sigset_t none;
    sigemptyset(&none);
    ready = ready && ::sigprocmask(SIG_SETMASK, &none, nullptr) == 0;
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ready = ready && ::sigaction(SIGPIPE, &default_action, nullptr) == 0;
    for (const auto& step : launch.steps)
        ready = ready && ready_descriptor(step);
    ready = ready && (launch.working_dir.empty() || ::chdir(launch.working_dir.c_str()) == 0);
    if (ready)
        ::execve(launch.program.c_str(), argv, envp);
    int error = errno;
    (void)!::write(report, &error, sizeof error);
    ::_exit(127);
}

// Forks on the calling thread, which the child's death signal is tied to. The child reports a failure before
// its exec through a pipe that the exec closes.
Result<pid_t> fork_now(Launch& launch)
{
    auto argv = pointers_to(launch.arguments);
    auto envp = pointers_to(launch.environment);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return fail(os_error_text(errno));
    UniqueFd report_read(report[0]), report_write(report[1]);
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0)
        return fail(os_error_text(errno));
    if (pid == 0)
        become_child(launch, argv.data(), envp.data(), parent, report_write.get());
    report_write.reset();
    int error = 0;
    ssize_t got;
    do
        got = ::read(report_read.get(), &error, sizeof error);
    while (got < 0 && errno == EINTR);
    if (got != sizeof error)
        return pid;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return fail(os_error_text(error));
}

// The kernel sends a child's death signal when the thread that forked it ends, not the process: the fork is
// made on a thread that lasts as long as the launcher.
Result<pid_t> fork_for_life(Launch& launch)
{
    Result<pid_t> forked = fail("the child was not started");
    TRY(run_on_lifelong_thread([&] { forked = fork_now(launch); }));
    return forked;
}

} // namespace

Result<ChildProcess> ChildProcess::spawn(const ChildSpec& spec)
{
    Launch launch;
    if (spec.stdin_fd)
        TRY(add_copy(launch.steps, *spec.stdin_fd, STDIN_FILENO));
    else
        launch.steps.push_back({STDIN_FILENO, std::nullopt, O_RDONLY});
    UniqueFd stdout_read, stdout_write, stderr_read, stderr_write;
    TRY(add_output(launch.steps, spec.stdout_to, STDOUT_FILENO, stdout_read, stdout_write));
    TRY(add_output(launch.steps, spec.stderr_to, STDERR_FILENO, stderr_read, stderr_write));
    for (int fd : spec.inherited_fds)
        TRY(add_copy(launch.steps, fd, fd));
    launch.working_dir = spec.working_dir;
    launch.own_process_group = spec.own_process_group;
    launch.arguments = {spec.program.string()};
    launch.arguments.insert(launch.arguments.end(), spec.arguments.begin(), spec.arguments.end());
    launch.environment = child_environment(spec.environment);

    // The child enters its working folder before the exec, so a relative program is made absolute
    // against ours first.
    std::error_code absolute_error;
    launch.program = fs::absolute(spec.program, absolute_error);
    if (absolute_error)
        return fail(absolute_error.message());

    auto pid = TRY(spec.ends_with_launcher ? fork_for_life(launch) : spawn_now(launch));
    return ChildProcess(pid, spec.own_process_group, std::move(stdout_read), std::move(stderr_read));
}

ChildProcess::ChildProcess(pid_t pid, bool group_leader, UniqueFd stdout_pipe, UniqueFd stderr_pipe)
    : m_pid(pid), m_group_leader(group_leader), m_stdout(std::move(stdout_pipe)), m_stderr(std::move(stderr_pipe))
{
}

ChildProcess::~ChildProcess() { kill_and_reap(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_group_leader(other.m_group_leader), m_exit(other.m_exit),
      m_stdout(std::move(other.m_stdout)), m_stderr(std::move(other.m_stderr))
{
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        kill_and_reap();
        m_pid = std::exchange(other.m_pid, -1);
        m_group_leader = other.m_group_leader;
        m_exit = other.m_exit;
        m_stdout = std::move(other.m_stdout);
        m_stderr = std::move(other.m_stderr);
    }
    return *this;
}

Result<std::optional<ExitStatus>> ChildProcess::wait_with(int options)
{
    if (m_exit)
        return m_exit;
    int status = 0;
    pid_t answered;
    do
        answered = ::waitpid(m_pid, &status, options);
    while (answered < 0 && errno == EINTR);
    if (answered < 0)
        return fail(os_error_text(errno));
    if (answered == 0)
        return std::optional<ExitStatus>();
    m_exit = ExitStatus{WIFEXITED(status) ? std::optional(WEXITSTATUS(status)) : std::nullopt};
    return m_exit;
}

Result<std::optional<ExitStatus>> ChildProcess::try_wait() { return wait_with(WNOHANG); }

Result<ExitStatus> ChildProcess::wait() { return *TRY(wait_with(0)); }

void ChildProcess::pause_until_end(std::chrono::milliseconds longest)
{
    if (m_exit)
        return;
    // A process descriptor becomes readable when the process ends; a kernel without them gets the
    // plain pause. (The system call directly: glibc 2.36's header declares its wrapper without C linkage.)
    UniqueFd end_watch(static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0)));
    if (!end_watch) {
        std::this_thread::sleep_for(longest);
        return;
    }
    pollfd end{end_watch.get(), POLLIN, 0};
    ::poll(&end, 1, static_cast<int>(longest.count()));
}

Result<bool> ChildProcess::has_ended()
{
    if (m_exit)
        return true;
    siginfo_t info{};
    int answered;
    do
        answered = ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT);
    while (answered < 0 && errno == EINTR);
    if (answered < 0)
        return fail(os_error_text(errno));
    return info.si_pid != 0;
}

void ChildProcess::kill()
{
    if (m_pid > 0 && !m_exit)
        ::kill(m_group_leader ? -m_pid : m_pid, SIGKILL);
}

void ChildProcess::kill_and_reap()
{
    if (m_pid <= 0 || m_exit)
        return;
    kill();
    (void)wait();
}

} // namespace kestrun
