/*
 * Runs kestrun-headless, either directly or under strace, in a fresh temporary home, with JSON
 * lines from a file as its standard input. start prepares that file and the environment that both
 * runners share. run_headless_killed_when polls a condition from the test and then kills the
 * driver. run_headless_traced waits for the driver to end and returns the trace file split into
 * lines. The home, and the trace inside it, last only as long as each call.
 */
#include "support/launcher_runs.hpp"

#include "core/child_process.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdlib>
#include <sstream>
#include <thread>

namespace kestrun::test {

namespace fs = std::filesystem;

namespace {

// The driver, or a program that runs it, in a home of its own with the input lines as its standard input; its
// output goes nowhere.
Result<ChildProcess> start(const std::vector<std::string>& command, const std::vector<json::Json>& input,
                           const Env& env, const TempDir& home)
{
    // Each input value becomes one line of compact JSON, in order. An empty input gives an empty
    // file, so the driver reaches end of input at once.
    std::string lines;
    for (const auto& line : input)
        lines += line.dump() + "\n";
    write_text(home / "stdin", lines);
    // The input is written in full to a file and opened for reading, so it is all there before the
    // child starts and no writer has to keep pace with it. The descriptor closes when start
    // returns, after the spawn.
    UniqueFd stdin_file(::open((home / "stdin").c_str(), O_RDONLY | O_CLOEXEC));
    auto run = run_by_runner(command);
    ChildSpec spec;
    spec.program = run.front();
    spec.arguments.assign(run.begin() + 1, run.end());
    // HOME and XDG_DATA_HOME point into the temporary home. KESTRUN_DATA_ROOT is given nullopt
    // rather than a path.
    spec.environment = {{"HOME", home.path().string()},
                        {"XDG_DATA_HOME", (home / "xdg").string()},
                        {"KESTRUN_DATA_ROOT", std::nullopt}};
    // The caller's entries are applied afterwards with insert_or_assign, so a test's env overrides
    // these defaults, HOME included.
    for (const auto& [name, value] : env)
        spec.environment.insert_or_assign(name, value);
    spec.stdin_fd = stdin_file.get();
    return ChildProcess::spawn(spec);
}

} // namespace

void run_headless_killed_when(const std::function<bool()>& condition, const std::vector<json::Json>& input,
                              const Env& env, std::chrono::seconds limit)
{
    using namespace std::chrono_literals;
    TempDir home;
    auto driver = start({headless_path}, input, env, home);
    ASSERT_TRUE(driver.ok()) << driver.error();
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        auto ended = driver->has_ended();
        // The check runs before each 10 ms sleep. An error from has_ended, an early end or a
        // passed deadline fails the test, and the ASSERT returns from this function without the
        // kill.
        ASSERT_TRUE(ended.ok() && !*ended) << "kestrun-headless ended before the moment of its kill";
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the moment of the kill did not come";
        std::this_thread::sleep_for(10ms);
    }
    // The process is killed and then waited for so it is reaped. The wait's result is discarded
    // because a killed status is the expected outcome.
    driver->kill();
    (void)driver->wait();
}

std::vector<std::string> run_headless_traced(const std::vector<std::string>& strace_arguments,
                                             const std::vector<json::Json>& input, const Env& env)
{
    TempDir home;
    // LeakSanitizer cannot stop the threads of a traced process to look for leaks, and ends it in failure instead.
    auto traced_env = env;
    const char* asan_options = std::getenv("ASAN_OPTIONS");
    // The setting is appended to the caller's options. With ASAN_OPTIONS unset, the value is
    // ":detect_leaks=0".
    traced_env.insert_or_assign("ASAN_OPTIONS", std::string(asan_options ? asan_options : "") + ":detect_leaks=0");
    // -f follows threads and children, -qq silences attach and exit messages, and -o keeps the
    // trace in a file inside the home.
    std::vector<std::string> command = {"/usr/bin/strace", "-f", "-qq", "-o", (home / "trace").string()};
    command.insert(command.end(), strace_arguments.begin(), strace_arguments.end());
    command.push_back(headless_path);
    auto traced = start(command, input, traced_env, home);
    EXPECT_TRUE(traced.ok()) << traced.error();
    // A failed start or wait gives no lines. EXPECT is used above because ASSERT cannot be used in
    // a function that returns a value.
    if (!traced.ok() || !traced->wait().ok())
        return {};
    std::vector<std::string> lines;
    std::istringstream trace(read_text(home / "trace"));
    for (std::string line; std::getline(trace, line);)
        lines.push_back(line);
    return lines;
}

} // namespace kestrun::test
