#pragma once

#include "core/json_write.hpp"
#include "support/memory_limit.hpp"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrun::test {

// Variables for the driver's environment: a value replaces the variable, none removes it.
using Env = std::map<std::string, std::optional<std::string>>;

// What one run of kestrun-headless printed.
struct HeadlessRun {
    std::vector<json::Json> lines; // every line of standard output, in order
    std::string stderr_text;
    int exit_status = -1;

    // The answer line of the request with this id ({"id":..,"ok":..} or {"id":..,"err":..}).
    const json::Json& answer(int id) const;
    // The answer's value; fails the test when the command was refused.
    const json::Json& ok(int id) const;
    // The refusal text; fails the test when the command answered a value.
    std::string err(int id) const;
    std::vector<json::Json> events(const std::string& name) const;
    std::vector<json::Json> host_calls(const std::string& call) const;
};

// A request line: {"id":id,"cmd":cmd,"args":args}.
json::Json request(int id, const std::string& cmd, json::Json args = json::Json::object());

// Runs kestrun-headless with the given input lines and environment changes (an empty optional
// removes the variable), waits until it exits, and gives what it printed. HOME and XDG_DATA_HOME
// default to an unused folder so that no test touches the real data folder. With a limit, a driver that
// has not ended by then is killed and the test fails: for runs that a fault would hold for good.
HeadlessRun run_headless(const std::vector<json::Json>& input, const Env& env,
                         const std::vector<std::string>& flags = {},
                         std::optional<std::chrono::seconds> limit = std::nullopt);

// run_headless with the driver started by the command, which gets the driver's path as its last argument: as
// another user (setpriv), or in a mount namespace of its own (unshare -m), for instance.
HeadlessRun run_headless_under(const std::vector<std::string>& command, const std::vector<json::Json>& input,
                               const Env& env, std::optional<std::chrono::seconds> limit = std::nullopt);

// run_headless in a mount namespace of its own (unshare, which takes root) where the folder is mounted read-only, as
// a data folder on a disk mounted that way.
HeadlessRun run_headless_read_only(const std::filesystem::path& folder, const std::vector<json::Json>& input,
                                   const Env& env);

// The same with standard input given as it is, for lines that no json::Json could write.
HeadlessRun run_headless_text(const std::string& stdin_text, const Env& env, const std::vector<std::string>& flags = {},
                              std::optional<std::chrono::seconds> limit = std::nullopt);

// A driver left running: its standard input stays open, so that it holds its folders until it is finished or
// killed. It asks for the snapshot at once; HOME and XDG_DATA_HOME default as for run_headless.
class RunningDriver {
public:
    explicit RunningDriver(const Env& env);
    ~RunningDriver();
    RunningDriver(const RunningDriver&) = delete;
    RunningDriver& operator=(const RunningDriver&) = delete;

    pid_t pid() const;
    // Another request, for the driver to read after those before it.
    void send(const json::Json& request);
    // Whether it answered the request with this id (the snapshot's is 1: its set-up step is done then): false once
    // it ended without that answer, and a failure of the test when it did neither within 60 s.
    bool answered(int id = 1);
    // Ends its standard input and waits for its end.
    HeadlessRun finish();
    // Kills it (SIGKILL) and waits for its end.
    void kill();

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

// The address space that the driver takes before it does any work, measured once on this machine:
// it grows with the cores, whose number sets that of the task pool's threads, each with its stack.
std::uint64_t idle_driver_size();

// run_headless with the driver's address space limited (prlimit --as) to its idle size and this many MiB
// more, so that a launcher whose memory grows without end fails in seconds, not once the machine's
// memory is gone.
HeadlessRun run_headless_limited(std::size_t headroom_mib, const std::vector<json::Json>& input, const Env& env,
                                 const std::vector<std::string>& flags = {});

// The kth of n moments spread evenly over a run that takes `whole` (k from 0): the middle of its kth nth part.
template <typename Duration> Duration moment_of(Duration whole, int k, int n) { return whole * (2 * k + 1) / (2 * n); }

// run_headless, but the driver is killed (SIGKILL) once the delay has passed since its start, wherever it is:
// what a closed window, a power cut or the out-of-memory killer leave. Gives the lines printed by then (a line
// cut short by the kill is left out) and no exit status; a driver that ended first is only waited for.
HeadlessRun run_headless_killed_after(std::chrono::microseconds delay, const std::vector<json::Json>& input,
                                      const Env& env);

// The calls that may change a file (creating, writing, flushing, renaming, linking, removing), by the name strace
// gives them: a kill before each of them in turn ends a command at each of its steps.
const std::vector<std::string>& file_changing_calls();

// More of a run under strace: the driver's flags, and more of strace's "inject=" expressions for every call of the
// run, such as "renameat2:error=EINVAL" for a file system that lacks a call.
struct TracedRun {
    std::vector<std::string> flags;
    std::vector<std::string> injections;
};

// run_headless under strace, which kills the driver (SIGKILL) as soon as one of its threads enters its own nth call
// of the kind (one of file_changing_calls). exit_status is -1 when it was killed.
HeadlessRun run_headless_killed_at_call(const std::string& call, std::size_t nth, const std::vector<json::Json>& input,
                                        const Env& env, const TracedRun& more = {});

// Runs the driver killed at its first call of the kind, then at its second, and so on, handing each run to `after`
// (which looks at what the run left and readies the next), until a run ends before its kill or the test has failed.
void run_killed_at_each_call(const std::string& call, const std::vector<json::Json>& input, const Env& env,
                             const std::function<void(const HeadlessRun& run)>& after, const TracedRun& more = {});

// run_headless under strace, which writes the calls of the kinds (strace's "trace=" list) of every thread and
// child to the log, one a line, each after the id of the thread that made it, and changes the calls as the
// injections say (as for TracedRun).
HeadlessRun run_headless_traced(const std::string& calls, const std::filesystem::path& log,
                                const std::vector<json::Json>& input, const Env& env,
                                const std::vector<std::string>& injections = {});

// While one lives, each driver a test starts runs under the command given, the driver's own command line after it: as
// another user (setpriv), say, or where the kernel refuses new namespaces.
class DriverRunner {
public:
    explicit DriverRunner(std::vector<std::string> command);
    ~DriverRunner();
    DriverRunner(const DriverRunner&) = delete;
    DriverRunner& operator=(const DriverRunner&) = delete;
};

// Runner commands: as the unprivileged user nobody (setpriv; see env_for_nobody), whose launcher gets a pid
// namespace only inside a user namespace of its own; and where the kernel refuses every new pid and user namespace
// (a user namespace whose limits are 0), as the root of that namespace.
std::vector<std::string> as_nobody();
std::vector<std::string> namespaces_refused();

// A driver's command line as it is run: after the command of the DriverRunner that lives, if one does.
std::vector<std::string> run_by_runner(std::vector<std::string> command);

// While one lives, each driver a test starts runs as the first process of a pid namespace of its own (unshare,
// which takes root), so that every run has the same pid, as in a sandbox: 1, or 2 under strace.
class OwnPidNamespace {
public:
    OwnPidNamespace();
    ~OwnPidNamespace();
    OwnPidNamespace(const OwnPidNamespace&) = delete;
    OwnPidNamespace& operator=(const OwnPidNamespace&) = delete;
};

} // namespace kestrun::test
