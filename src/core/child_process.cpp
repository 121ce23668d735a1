#include "core/child_process.hpp"

#include "core/files.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

extern char** environ;

namespace kestrun {

namespace {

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

// A file action is refused at once for a descriptor that is not open, not at the spawn.
Result<void> added(int error)
{
    if (error != 0)
        return fail(os_error_text(error));
    return {};
}

// The parent's ends of the pipes are close-on-exec so that no other child started meanwhile holds
// them open (a reader waiting for the end of a pipe would wait for that child too).
Result<void> add_output(FileActions& actions, const ChildOutput& output, int target, UniqueFd& read_end,
                        UniqueFd& write_end)
{
    switch (output.kind) {
    case ChildOutput::Kind::Discard:
        return added(posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", O_WRONLY, 0));
    case ChildOutput::Kind::File:
        return added(posix_spawn_file_actions_adddup2(actions.get(), output.fd, target));
    case ChildOutput::Kind::Pipe: {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return fail(os_error_text(errno));
        read_end = UniqueFd(ends[0]);
        write_end = UniqueFd(ends[1]);
        return added(posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), target));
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

} // namespace

Result<ChildProcess> ChildProcess::spawn(const ChildSpec& spec)
{
    FileActions actions;
    TRY(added(spec.stdin_fd ? posix_spawn_file_actions_adddup2(actions.get(), *spec.stdin_fd, STDIN_FILENO)
                            : posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0)));
    UniqueFd stdout_read, stdout_write, stderr_read, stderr_write;
    TRY(add_output(actions, spec.stdout_to, STDOUT_FILENO, stdout_read, stdout_write));
    TRY(add_output(actions, spec.stderr_to, STDERR_FILENO, stderr_read, stderr_write));
    if (!spec.working_dir.empty())
        TRY(added(posix_spawn_file_actions_addchdir_np(actions.get(), spec.working_dir.c_str())));

    std::vector<std::string> arguments = {spec.program.string()};
    arguments.insert(arguments.end(), spec.arguments.begin(), spec.arguments.end());
    auto argv = pointers_to(arguments);
    auto environment = child_environment(spec.environment);
    auto envp = pointers_to(environment);

    // The child enters its working folder before the exec, so a relative program is made absolute
    // against ours first.
    std::error_code absolute_error;
    auto program = fs::absolute(spec.program, absolute_error);
    if (absolute_error)
        return fail(absolute_error.message());

    SpawnAttributes attributes(spec.own_process_group);
    pid_t pid = -1;
    int error = posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
    if (error != 0)
        return fail(os_error_text(error));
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
