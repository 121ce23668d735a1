#include "support/headless.hpp"

#include "core/child_process.hpp"
#include "core/files.hpp"
#include "support/processes.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <thread>

namespace kestrun::test {

namespace fs = std::filesystem;

const json::Json& HeadlessRun::answer(int id) const
{
    for (const auto& line : lines)
        if (line.contains("id") && line["id"] == id)
            return line;
    ADD_FAILURE() << "no answer for request " << id << "; stderr:\n" << stderr_text;
    static const json::Json missing;
    return missing;
}

const json::Json& HeadlessRun::ok(int id) const
{
    const auto& line = answer(id);
    EXPECT_TRUE(line.contains("ok")) << "request " << id << " was refused: " << line.dump();
    static const json::Json missing;
    return line.contains("ok") ? line["ok"] : missing;
}

std::string HeadlessRun::err(int id) const
{
    const auto& line = answer(id);
    EXPECT_TRUE(line.contains("err")) << "request " << id << " answered: " << line.dump();
    return line.contains("err") ? line["err"].get<std::string>() : "";
}

std::vector<json::Json> HeadlessRun::events(const std::string& name) const
{
    std::vector<json::Json> found;
    for (const auto& line : lines)
        if (line.contains("event") && line["event"] == name)
            found.push_back(line["payload"]);
    return found;
}

std::vector<json::Json> HeadlessRun::host_calls(const std::string& call) const
{
    std::vector<json::Json> found;
    for (const auto& line : lines)
        if (line.contains("host") && line["host"] == call)
            found.push_back(line["arg"]);
    return found;
}

json::Json request(int id, const std::string& cmd, json::Json args)
{
    return {{"id", id}, {"cmd", cmd}, {"args", std::move(args)}};
}

namespace {

std::vector<std::string> runner_command;

} // namespace

DriverRunner::DriverRunner(std::vector<std::string> command) { runner_command = std::move(command); }

DriverRunner::~DriverRunner() { runner_command.clear(); }

std::vector<std::string> as_nobody()
{
    return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

std::vector<std::string> namespaces_refused()
{
    return {"/usr/bin/unshare",
            "--user",
            "--map-root-user",
            "/bin/sh",
            "-c",
            "echo 0 > /proc/sys/user/max_pid_namespaces && echo 0 > /proc/sys/user/max_user_namespaces && "
            "exec \"$0\" \"$@\""};
}

namespace {

// The driver as another user may start it: a copy in a folder that every user may enter, since the build folder may
// lie in one of root's alone (a clone under /root, or in a folder that mktemp made).
const std::string& driver_for_everyone()
{
    static const TempDir folder;
    static const std::string path = [] {
        fs::permissions(folder.path(), static_cast<fs::perms>(0755));
        auto copy = folder / "kestrun-headless";
        fs::copy_file(headless_path, copy);
        return copy.string();
    }();
    return path;
}

} // namespace

std::vector<std::string> run_by_runner(std::vector<std::string> command)
{
    if (runner_command.empty())
        return command;
    std::replace(command.begin(), command.end(), std::string(headless_path), driver_for_everyone());
    command.insert(command.begin(), runner_command.begin(), runner_command.end());
    return command;
}

namespace {

// A started driver: the child itself, or unshare, which runs it as the first process of a pid namespace of its own.
struct Driver {
    ChildProcess process;
    bool under_unshare = false;

    // Kills the driver and waits until it has ended. unshare killed in its place would end the driver by a signal
    // that comes later, and the next start could still meet the dying driver's locks.
    void kill();
};

void Driver::kill()
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // unshare starts the driver a moment after its own start, and ends a moment after it.
    while (under_unshare) {
        if (auto driver = only_child_of(process)) {
            // Its namespace's first process: the others in it end before it does.
            kill_and_await_end(driver);
            break;
        }
        if (auto ended = process.has_ended(); !ended || *ended)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "unshare started no driver within a minute";
            break;
        }
        process.pause_until_end(std::chrono::milliseconds(1));
    }
    process.kill();
}

// The driver's end, or, once the limit has passed, its end after a kill.
Result<ExitStatus> wait_within(Driver& driver, std::chrono::seconds limit)
{
    auto& child = driver.process;
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
        child.pause_until_end(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
        if (auto ended = child.has_ended(); !ended || *ended)
            return child.wait();
    }
    ADD_FAILURE() << "kestrun-headless did not end within " << limit.count() << " s and was killed";
    driver.kill();
    return child.wait();
}

std::string input_text(const std::vector<json::Json>& input)
{
    std::string stdin_text;
    for (const auto& line : input)
        stdin_text += line.dump() + "\n";
    return stdin_text;
}

// The driver, or the program given that runs it, with its arguments, in a home of its own.
ChildSpec driver_spec(const fs::path& program, const std::vector<std::string>& arguments, const TempDir& scratch,
                      const Env& env)
{
    std::vector<std::string> command = {program.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    command = run_by_runner(std::move(command));
    ChildSpec spec;
    spec.program = command.front();
    spec.arguments.assign(command.begin() + 1, command.end());
    spec.environment = {{"HOME", scratch.path().string()},
                        {"XDG_DATA_HOME", (scratch / "xdg").string()},
                        {"KESTRUN_DATA_ROOT", std::nullopt}};
    for (const auto& [name, value] : env)
        spec.environment.insert_or_assign(name, value);
    return spec;
}

// What the driver printed on standard output, once its exit status is known.
void take_lines(HeadlessRun& run, const std::string& printed)
{
    std::istringstream out(printed);
    for (std::string line; std::getline(out, line);) {
        auto value = json::Json::parse(line, nullptr, false);
        if (!value.is_discarded())
            run.lines.push_back(std::move(value));
        // A killed driver may have left its last line unfinished; one that ended never does.
        else if (run.exit_status != -1)
            ADD_FAILURE() << "kestrun-headless printed a line that is not JSON: " << line;
    }
}

using WaitForEnd = std::function<Result<ExitStatus>(Driver&)>;

Result<ExitStatus> wait_for_end(Driver& driver) { return driver.process.wait(); }

// The end of the child, or with a limit its end within the limit.
WaitForEnd waiting_within(std::optional<std::chrono::seconds> limit)
{
    if (!limit)
        return wait_for_end;
    return [limit](Driver& driver) { return wait_within(driver, *limit); };
}

bool in_own_pid_namespace = false;

// Runs the driver, or the program given that runs it, with its arguments.
HeadlessRun run_driver(const fs::path& given_program, const std::vector<std::string>& given_arguments,
                       const std::string& stdin_text, const Env& env, const WaitForEnd& wait = wait_for_end)
{
    auto program = given_program;
    auto arguments = given_arguments;
    if (in_own_pid_namespace) {
        // The driver ends with unshare, so that the test's kill of the child it started reaches the driver.
        arguments.insert(arguments.begin(), {"--pid", "--fork", "--kill-child", program.string()});
        program = "/usr/bin/unshare";
    }
    TempDir scratch;
    write_text(scratch / "stdin", stdin_text);
    UniqueFd stdin_file(::open((scratch / "stdin").c_str(), O_RDONLY | O_CLOEXEC));
    UniqueFd stdout_file(::open((scratch / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    UniqueFd stderr_file(::open((scratch / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));

    auto spec = driver_spec(program, arguments, scratch, env);
    spec.stdin_fd = stdin_file.get();
    spec.stdout_to = ChildOutput::file(stdout_file.get());
    spec.stderr_to = ChildOutput::file(stderr_file.get());

    HeadlessRun run;
    auto child = ChildProcess::spawn(spec);
    if (!child) {
        ADD_FAILURE() << "cannot start " << program << ": " << child.error();
        return run;
    }
    Driver driver{std::move(*child), in_own_pid_namespace};
    auto status = wait(driver);
    run.exit_status = status && status->code ? *status->code : -1;
    run.stderr_text = read_text(scratch / "stderr");
    take_lines(run, read_text(scratch / "stdout"));
    return run;
}

// A driver that crashes, or whose sanitizer finds a fault, after its last answer must not pass unnoticed.
void expect_clean_end(const HeadlessRun& run)
{
    EXPECT_EQ(run.exit_status, 0) << "kestrun-headless failed; its standard error:\n" << run.stderr_text;
}

} // namespace

HeadlessRun run_headless(const std::vector<json::Json>& input, const Env& env, const std::vector<std::string>& flags,
                         std::optional<std::chrono::seconds> limit)
{
    return run_headless_text(input_text(input), env, flags, limit);
}

HeadlessRun run_headless_text(const std::string& stdin_text, const Env& env, const std::vector<std::string>& flags,
                              std::optional<std::chrono::seconds> limit)
{
    auto run = run_driver(headless_path, flags, stdin_text, env, waiting_within(limit));
    expect_clean_end(run);
    return run;
}

HeadlessRun run_headless_under(const std::vector<std::string>& command, const std::vector<json::Json>& input,
                               const Env& env, std::optional<std::chrono::seconds> limit)
{
    std::vector<std::string> arguments(command.begin() + 1, command.end());
    arguments.push_back(driver_for_everyone());
    auto run = run_driver(command.front(), arguments, input_text(input), env, waiting_within(limit));
    expect_clean_end(run);
    return run;
}

HeadlessRun run_headless_read_only(const fs::path& folder, const std::vector<json::Json>& input, const Env& env)
{
    return run_headless_under({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                               "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" \"$0\" && exec \"$@\"",
                               folder.string()},
                              input, env);
}

HeadlessRun run_headless_killed_after(std::chrono::microseconds delay, const std::vector<json::Json>& input,
                                      const Env& env)
{
    auto started = std::chrono::steady_clock::now();
    return run_driver(headless_path, {}, input_text(input), env, [&](Driver& driver) {
        std::this_thread::sleep_until(started + delay);
        driver.kill();
        return driver.process.wait();
    });
}

const std::vector<std::string>& file_changing_calls()
{
    // Between two of these nothing on disk changes but the bytes of a file being written or copied, which only a
    // write call ends. A "?" keeps strace quiet about a call this machine does not have.
    static const std::vector<std::string> calls = {
        "?open",  "?creat",   "openat",    "?mkdir",  "mkdirat",  "?rename", "renameat", "?renameat2", "?link",
        "linkat", "?symlink", "symlinkat", "?unlink", "unlinkat", "?rmdir",  "write",    "fsync",      "syncfs"};
    return calls;
}

namespace {

// LeakSanitizer cannot stop the threads of a traced process to look for leaks, and ends it in failure instead.
Env traced_env(const Env& env)
{
    auto traced = env;
    const char* asan_options = std::getenv("ASAN_OPTIONS");
    traced.insert_or_assign("ASAN_OPTIONS", std::string(asan_options ? asan_options : "") + ":detect_leaks=0");
    return traced;
}

} // namespace

HeadlessRun run_headless_killed_at_call(const std::string& call, std::size_t nth, const std::vector<json::Json>& input,
                                        const Env& env, const TracedRun& more)
{
    // strace counts each kind of call on its own, in each thread on its own, so one kind is followed at a time.
    // It changes only the calls it traces.
    auto traced = call;
    std::vector<std::string> arguments = {
        "-f", "-qq", "-o", "/dev/null", "-e", "inject=" + call + ":signal=KILL:when=" + std::to_string(nth)};
    for (const auto& injection : more.injections) {
        traced += "," + injection.substr(0, injection.find(':'));
        arguments.insert(arguments.end(), {"-e", "inject=" + injection});
    }
    arguments.insert(arguments.end(), {"-e", "trace=" + traced, headless_path});
    arguments.insert(arguments.end(), more.flags.begin(), more.flags.end());
    return run_driver("/usr/bin/strace", arguments, input_text(input), traced_env(env));
}

HeadlessRun run_headless_traced(const std::string& calls, const fs::path& log, const std::vector<json::Json>& input,
                                const Env& env, const std::vector<std::string>& injections)
{
    std::vector<std::string> arguments = {"-f", "-qq", "-o", log.string(), "-e", "trace=" + calls};
    for (const auto& injection : injections)
        arguments.insert(arguments.end(), {"-e", "inject=" + injection});
    arguments.push_back(headless_path);
    auto run = run_driver("/usr/bin/strace", arguments, input_text(input), traced_env(env));
    expect_clean_end(run);
    return run;
}

OwnPidNamespace::OwnPidNamespace() { in_own_pid_namespace = true; }

OwnPidNamespace::~OwnPidNamespace() { in_own_pid_namespace = false; }

void run_killed_at_each_call(const std::string& call, const std::vector<json::Json>& input, const Env& env,
                             const std::function<void(const HeadlessRun& run)>& after, const TracedRun& more)
{
    for (std::size_t nth = 1; !::testing::Test::HasFailure(); ++nth) {
        SCOPED_TRACE("killed at " + call + " " + std::to_string(nth));
        auto run = run_headless_killed_at_call(call, nth, input, env, more);
        after(run);
        // A run that was not killed has taken every step; one that failed by itself would fail again and again.
        if (run.exit_status != -1) {
            expect_clean_end(run);
            return;
        }
    }
}

struct RunningDriver::Parts {
    TempDir scratch;
    UniqueFd input;
    UniqueFd output;
    std::string printed;
    std::optional<Driver> child;

    // Reads what the driver prints next; false at its end, or once the time is up.
    bool read_more(std::chrono::steady_clock::time_point deadline)
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd out{output.get(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&out, 1, int(left.count())) != 1) {
            ADD_FAILURE() << "kestrun-headless went on without a line or its end for 60 s";
            return false;
        }
        char buffer[4096];
        auto got = ::read(output.get(), buffer, sizeof buffer);
        if (got <= 0)
            return false;
        printed.append(buffer, std::size_t(got));
        return true;
    }
};

RunningDriver::RunningDriver(const Env& env) : m_parts(std::make_unique<Parts>())
{
    auto& parts = *m_parts;
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    UniqueFd stdin_read(ends[0]);
    parts.input = UniqueFd(ends[1]);
    // Written before the start: a driver that refuses to run ends without reading it.
    EXPECT_TRUE(write_all(parts.input.get(), request(1, "get_snapshot").dump() + "\n").ok());
    UniqueFd stderr_file(::open((parts.scratch / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    auto spec = driver_spec(headless_path, {}, parts.scratch, env);
    spec.stdin_fd = stdin_read.get();
    spec.stdout_to = ChildOutput::pipe();
    spec.stderr_to = ChildOutput::file(stderr_file.get());
    auto child = ChildProcess::spawn(spec);
    if (!child) {
        ADD_FAILURE() << "cannot start " << headless_path << ": " << child.error();
        return;
    }
    parts.output = child->take_stdout();
    parts.child.emplace(Driver{std::move(*child)});
}

RunningDriver::~RunningDriver() = default;

pid_t RunningDriver::pid() const { return m_parts->child ? m_parts->child->process.pid() : -1; }

void RunningDriver::send(const json::Json& request)
{
    EXPECT_TRUE(write_all(m_parts->input.get(), request.dump() + "\n").ok());
}

bool RunningDriver::answered(int id)
{
    auto& parts = *m_parts;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (std::size_t checked = 0;;) {
        for (auto end = parts.printed.find('\n', checked); end != std::string::npos;
             checked = end + 1, end = parts.printed.find('\n', checked)) {
            auto line = json::Json::parse(parts.printed.substr(checked, end - checked), nullptr, false);
            if (line.is_object() && line.contains("id") && line["id"] == id)
                return true;
        }
        if (!parts.child || !parts.read_more(deadline))
            return false;
    }
}

HeadlessRun RunningDriver::finish()
{
    auto& parts = *m_parts;
    HeadlessRun run;
    if (!parts.child)
        return run;
    parts.input.reset();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (parts.read_more(deadline)) {
    }
    auto status = wait_within(*parts.child, std::chrono::seconds(60));
    run.exit_status = status && status->code ? *status->code : -1;
    run.stderr_text = read_text(parts.scratch / "stderr");
    take_lines(run, parts.printed);
    return run;
}

void RunningDriver::kill()
{
    if (!m_parts->child)
        return;
    m_parts->child->kill();
    (void)m_parts->child->process.wait();
}

std::uint64_t idle_driver_size()
{
    static const std::uint64_t measured = [] {
        TempDir scratch;
        RunningDriver driver({{"KESTRUN_DATA_ROOT", (scratch / "root").string()}});
        // Once the first answer has come, the set-up step is done and the task pool runs.
        EXPECT_TRUE(driver.answered()) << "kestrun-headless did not answer";
        auto size = address_space_of(std::to_string(driver.pid()), "VmPeak:");
        driver.kill();
        return size;
    }();
    return measured;
}

HeadlessRun run_headless_limited(std::size_t headroom_mib, const std::vector<json::Json>& input, const Env& env,
                                 const std::vector<std::string>& flags)
{
    auto limit = "--as=" + std::to_string(idle_driver_size() + headroom_mib * 1024 * 1024);
    std::vector<std::string> arguments = {limit, "--", headless_path};
    arguments.insert(arguments.end(), flags.begin(), flags.end());
    auto run = run_driver("/usr/bin/prlimit", arguments, input_text(input), env);
    expect_clean_end(run);
    return run;
}

} // namespace kestrun::test
