#include "core/child_process.hpp"

#include "core/files.hpp"
#include "core/lifelong_thread.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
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
    bool own_pid_namespace = false;
    // The lines that map the launcher's user and group onto themselves in a user namespace of the child's own.
    std::string uid_map;
    std::string gid_map;
};

// A started child, and for one under the first process of its pid namespace, where that process leaves the
// child's wait status.
struct Started {
    pid_t pid = -1;
    UniqueFd end_report;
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

Result<Started> spawn_now(Launch& launch)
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
    return Started{pid, {}};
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

// What a child that could not start tells the launcher, through a pipe that its exec closes.
struct StartReport {
    // Whether its namespaces could not be set up, so that it is started again without them.
    bool namespace_failed = false;
    int error = 0;
};

[[noreturn]] void report_failure(int report, StartReport failure)
{
    (void)!::write(report, &failure, sizeof failure);
    ::_exit(127);
}

// Readies the child for its exec: its signals, its descriptors, its working folder.
bool ready_for_exec(const Launch& launch)
{
    sigset_t none;
    sigemptyset(&none);
    bool ready = ::sigprocmask(SIG_SETMASK, &none, nullptr) == 0;
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ready = ready && ::sigaction(SIGPIPE, &default_action, nullptr) == 0;
    for (const auto& step : launch.steps)
        ready = ready && ready_descriptor(step);
    return ready && (launch.working_dir.empty() || ::chdir(launch.working_dir.c_str()) == 0);
}

// The child's side of a fork: plain system calls only, as another thread may have held any lock at the fork.
// The death signal is asked for first, then the parent is checked: one that ended before the request would
// never send it, and nobody would hear of this child.
[[noreturn]] void become_child(const Launch& launch, char* const* argv, char* const* envp, pid_t parent, int report)
{
    bool ready = ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0;
    if (::getppid() != parent)
        ::_exit(127);
    ready = ready && (!launch.own_process_group || ::setpgid(0, 0) == 0) && ready_for_exec(launch);
    if (ready)
        ::execve(launch.program.c_str(), argv, envp);
    report_failure(report, {false, errno});
}

// A fork by the system call alone, as glibc's fork takes locks that another thread of the launcher may hold; the
// flags give the child new namespaces.
pid_t raw_fork(unsigned long flags)
{
    return static_cast<pid_t>(::syscall(SYS_clone, flags | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
}

bool write_own_file(const char* path, std::string_view text)
{
    int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    int error = errno;
    ::close(fd);
    errno = error;
    return written;
}

// The launcher's user and group stand for themselves in the new user namespace, and nothing else does: all that an
// unprivileged process may map, and all the child needs, as it keeps its identity and its rights on files.
bool map_own_ids(const Launch& launch)
{
    return write_own_file("/proc/self/setgroups", "deny") && write_own_file("/proc/self/uid_map", launch.uid_map) &&
           write_own_file("/proc/self/gid_map", launch.gid_map);
}

void reap(pid_t pid, int* status = nullptr)
{
    int ignored = 0;
    while (::waitpid(pid, status ? status : &ignored, 0) < 0 && errno == EINTR) {
    }
}

void close_each(unsigned first, unsigned last)
{
    if (first > last || ::syscall(SYS_close_range, first, last, 0) == 0)
        return;
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    for (unsigned fd = first; fd <= last && fd < limit.rlim_cur; ++fd)
        ::close(static_cast<int>(fd));
}

// A process that never execs keeps every descriptor of the launcher, the read end of the child's output among them,
// which would keep the child's writes from ever breaking the pipe.
void close_all_but(int kept)
{
    if (kept > 0)
        close_each(0, static_cast<unsigned>(kept) - 1);
    close_each(static_cast<unsigned>(kept) + 1, ~0U);
}

// What the first process of the child's namespaces needs besides the launch.
struct Namespaces {
    unsigned long flags = 0;
    // The launcher's process descriptor, readable once the launcher has ended.
    int launcher = -1;
    int end_report = -1;
};

// The first process of the child's pid namespace: it starts the child, takes in whatever is orphaned inside, and
// once the child has ended kills every other process of the namespace, reaps the child and ends, leaving the
// child's wait status behind. Until the child is reaped its id cannot be taken, so no helper can see it gone and
// write on meanwhile. The child is not that first process itself, which the kernel spares the default action of
// every signal it has no handler for (a broken pipe would not end it). The death signal ends this process with the
// launcher, and the kernel then ends the whole namespace; its parent lies outside the namespace, so whether the
// launcher still lived at the request is asked of the launcher's process descriptor. Signals meant for the
// launcher's own handlers are held off, as this process never execs.
[[noreturn]] void become_namespace_init(const Launch& launch, char* const* argv, char* const* envp,
                                        const Namespaces& namespaces, int report)
{
    sigset_t all;
    sigfillset(&all);
    bool ready = ::sigprocmask(SIG_SETMASK, &all, nullptr) == 0 && ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0;
    pollfd launcher{namespaces.launcher, POLLIN, 0};
    if (::poll(&launcher, 1, 0) != 0)
        report_failure(report, {false, errno});
    if ((namespaces.flags & CLONE_NEWUSER) && !map_own_ids(launch))
        report_failure(report, {true, errno});
    ready = ready && (!launch.own_process_group || ::setpgid(0, 0) == 0);
    pid_t child = ready ? raw_fork(0) : -1;
    if (child < 0)
        report_failure(report, {false, errno});
    if (child == 0) {
        if (ready_for_exec(launch))
            ::execve(launch.program.c_str(), argv, envp);
        report_failure(report, {false, errno});
    }
    close_all_but(namespaces.end_report);
    for (;;) {
        siginfo_t ended{};
        if (::waitid(P_ALL, 0, &ended, WEXITED | WNOWAIT) < 0 && errno != EINTR)
            ::_exit(127);
        if (ended.si_pid == child)
            break;
        if (ended.si_pid > 0)
            reap(ended.si_pid);
    }
    // Only the first process of a pid namespace reaches no further than its namespace with this.
    if (::getpid() == 1)
        ::kill(-1, SIGKILL);
    int status = 0;
    reap(child, &status);
    (void)!::write(namespaces.end_report, &status, sizeof status);
    ::_exit(127);
}

// One start of the child: with namespace flags under a first process of its namespaces, else by a plain fork. None
// when the kernel refused the namespaces. The child reports a failure before its exec through a pipe that the
// exec closes.
std::optional<Result<Started>> start_once(const Launch& launch, char* const* argv, char* const* envp,
                                          const Namespaces& namespaces)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return fail(os_error_text(errno));
    UniqueFd report_read(ends[0]), report_write(ends[1]);
    UniqueFd end_read, end_write;
    if (namespaces.flags != 0) {
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return fail(os_error_text(errno));
        end_read = UniqueFd(ends[0]);
        end_write = UniqueFd(ends[1]);
    }
    pid_t parent = ::getpid();
    pid_t pid = namespaces.flags != 0 ? raw_fork(namespaces.flags) : ::fork();
    if (pid < 0 && namespaces.flags != 0)
        return std::nullopt;
    if (pid < 0)
        return fail(os_error_text(errno));
    if (pid == 0 && namespaces.flags != 0)
        become_namespace_init(launch, argv, envp, {namespaces.flags, namespaces.launcher, end_write.get()},
                              report_write.get());
    if (pid == 0)
        become_child(launch, argv, envp, parent, report_write.get());
    report_write.reset();
    end_write.reset();
    StartReport failure;
    ssize_t got;
    do
        got = ::read(report_read.get(), &failure, sizeof failure);
    while (got < 0 && errno == EINTR);
    if (got != sizeof failure)
        return Started{pid, std::move(end_read)};
    reap(pid);
    if (failure.namespace_failed)
        return std::nullopt;
    return fail(os_error_text(failure.error));
}

// A privileged launcher makes a pid namespace directly; any other needs a user namespace of its own around it.
constexpr std::array<unsigned long, 2> namespace_tries = {CLONE_NEWPID, CLONE_NEWUSER | CLONE_NEWPID};

// Forks on the calling thread, which the child's death signal is tied to: into namespaces of its own where asked
// for and allowed, else as a plain child.
Result<Started> fork_now(Launch& launch)
{
    auto argv = pointers_to(launch.arguments);
    auto envp = pointers_to(launch.environment);
    if (launch.own_pid_namespace)
        if (UniqueFd launcher(static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0))); launcher)
            for (auto flags : namespace_tries)
                if (auto started = start_once(launch, argv.data(), envp.data(), {flags, launcher.get()}))
                    return std::move(*started);
    return *start_once(launch, argv.data(), envp.data(), {});
}

// The kernel sends a child's death signal when the thread that forked it ends, not the process: the fork is
// made on a thread that lasts as long as the launcher.
Result<Started> fork_for_life(Launch& launch)
{
    Result<Started> forked = fail("the child was not started");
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
    launch.own_pid_namespace = spec.own_pid_namespace;
    launch.uid_map = fmt::format("{0} {0} 1", ::geteuid());
    launch.gid_map = fmt::format("{0} {0} 1", ::getegid());
    launch.arguments = {spec.program.string()};
    launch.arguments.insert(launch.arguments.end(), spec.arguments.begin(), spec.arguments.end());
    launch.environment = child_environment(spec.environment);

    // The child enters its working folder before the exec, so a relative program is made absolute
    // against ours first.
    std::error_code absolute_error;
    launch.program = fs::absolute(spec.program, absolute_error);
    if (absolute_error)
        return fail(absolute_error.message());

    auto started = TRY(spec.ends_with_launcher || spec.own_pid_namespace ? fork_for_life(launch) : spawn_now(launch));
    return ChildProcess(started.pid, spec.own_process_group, std::move(started.end_report), std::move(stdout_read),
                        std::move(stderr_read));
}

ChildProcess::ChildProcess(pid_t pid, bool group_leader, UniqueFd end_report, UniqueFd stdout_pipe,
                           UniqueFd stderr_pipe)
    : m_pid(pid), m_group_leader(group_leader), m_end_report(std::move(end_report)), m_stdout(std::move(stdout_pipe)),
      m_stderr(std::move(stderr_pipe))
{
}

ChildProcess::~ChildProcess() { kill_and_reap(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_group_leader(other.m_group_leader), m_exit(other.m_exit),
      m_end_report(std::move(other.m_end_report)), m_stdout(std::move(other.m_stdout)),
      m_stderr(std::move(other.m_stderr))
{
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        kill_and_reap();
        m_pid = std::exchange(other.m_pid, -1);
        m_group_leader = other.m_group_leader;
        m_exit = other.m_exit;
        m_end_report = std::move(other.m_end_report);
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
    if (int own = 0; m_end_report && ::read(m_end_report.get(), &own, sizeof own) == sizeof own)
        status = own;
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
