#pragma once

#include "core/result.hpp"
#include "core/unique_fd.hpp"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrun {

namespace fs = std::filesystem;

// Where the child's standard output or standard error goes.
struct ChildOutput {
    enum class Kind { Discard, Pipe, File };

    // To the null device.
    static ChildOutput discard() { return {Kind::Discard, -1}; }
    // Into a new pipe whose read end the parent takes from the ChildProcess.
    static ChildOutput pipe() { return {Kind::Pipe, -1}; }
    // Onto a copy of an open descriptor (a log file); the caller keeps and closes its own.
    static ChildOutput file(int fd) { return {Kind::File, fd}; }

    Kind kind = Kind::Discard;
    int fd = -1;
};

struct ChildSpec {
    // A relative program is found from the launcher's working folder, not the child's.
    fs::path program;
    // The arguments after the program's own name, passed as they are: no shell ever sees them.
    std::vector<std::string> arguments;
    // Empty: the launcher's own working folder.
    fs::path working_dir;
    // Changes to the inherited environment: a value sets the variable, none removes it.
    std::map<std::string, std::optional<std::string>> environment;
    // An open descriptor to read standard input from; none: the null device.
    std::optional<int> stdin_fd;
    ChildOutput stdout_to = ChildOutput::discard();
    ChildOutput stderr_to = ChildOutput::discard();
    // Whether the child leads a process group of its own, so that a kill also reaches the helpers it
    // starts (unless they leave the group).
    bool own_process_group = false;
    // Whether the kernel kills the child (SIGKILL) when the launcher ends, however it ends: for a child that
    // writes into the launcher's folders, which nobody would watch or commit afterwards.
    bool ends_with_launcher = false;
    // Whether the child runs under a minimal first process of a pid namespace of its own, where the kernel lets the
    // launcher make one (a user namespace around it when the launcher is not privileged): every process the child
    // starts then ends with it, whatever it does with its descriptors or session, as the kernel ends a namespace
    // with its first process. Elsewhere the child starts as without. Such a child also ends with the launcher.
    bool own_pid_namespace = false;
    // Open descriptors the child keeps under the same numbers (our own are closed at the exec).
    std::vector<int> inherited_fds;
};

// How a child ended: its exit code (0 to 255) after a normal end, none after a signal.
struct ExitStatus {
    std::optional<int> code;
};

// One started child process. It is never left unreaped: an owner that goes while the child still
// runs kills it and waits for it. Not safe for concurrent use; an owner shared between threads
// (a job and its cancel) guards it with a lock of its own.
class ChildProcess {
public:
    // Starts the program. The error is the operating system's text (a missing program, one without
    // execute permission, a working folder that cannot be entered).
    static Result<ChildProcess> spawn(const ChildSpec& spec);

    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;

    pid_t pid() const { return m_pid; }

    // The read ends of the outputs started with ChildOutput::pipe(); empty otherwise or once taken.
    UniqueFd take_stdout() { return std::move(m_stdout); }
    UniqueFd take_stderr() { return std::move(m_stderr); }

    // Whether the child has ended, without blocking; reaps it when it has. The error is the
    // operating system's text.
    Result<std::optional<ExitStatus>> try_wait();
    // Whether the child has ended, without blocking and without reaping it: until it is reaped its id
    // cannot be taken by another process, so a later kill of its group still reaches only its own.
    // The error is the operating system's text.
    Result<bool> has_ended();
    // Blocks until the child has ended and reaps it.
    Result<ExitStatus> wait();
    // Sleeps for the time given, or less when the child ends meanwhile; the child is not reaped. A
    // poller that sleeps between its questions thus hears of the end at once, not a whole pause later.
    void pause_until_end(std::chrono::milliseconds longest);
    // Sends SIGKILL, to the child's whole group when it leads one, unless the child has already been
    // reaped; a failure to send is ignored.
    void kill();

private:
    ChildProcess(pid_t pid, bool group_leader, UniqueFd end_report, UniqueFd stdout_pipe, UniqueFd stderr_pipe);
    Result<std::optional<ExitStatus>> wait_with(int options);
    void kill_and_reap();

    pid_t m_pid = -1;
    bool m_group_leader = false;
    std::optional<ExitStatus> m_exit;
    // For a child under the first process of its pid namespace: where that process leaves the child's own wait
    // status before it ends (nothing when it was killed first).
    UniqueFd m_end_report;
    UniqueFd m_stdout;
    UniqueFd m_stderr;
};

} // namespace kestrun
