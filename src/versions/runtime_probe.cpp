#include "versions/runtime_probe.hpp"

#include "core/child_process.hpp"
#include "core/json_read.hpp"
#include "core/line_reader.hpp"
#include "core/output_grace.hpp"
#include "core/text.hpp"
#include "core/thread_entry.hpp"

#include <fmt/format.h>

#include <chrono>
#include <future>

namespace kestrun::versions {

namespace {

using namespace std::chrono_literals;

constexpr auto answer_time = 10s;
constexpr auto poll_interval = 25ms;
// The answer is one short line: a longer line, its feed included, is log text, and only its first
// part is held.
constexpr std::size_t answer_line_limit = 64 * 1024;

// Whether the runtime ended before the deadline. It is left unreaped, so that the kill of its
// group that follows cannot reach another process that has taken its id.
bool ended_in_time(ChildProcess& runtime, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        auto ended = runtime.has_ended();
        if (ended && *ended)
            return true;
        if (!ended || std::chrono::steady_clock::now() >= deadline)
            return false;
        runtime.pause_until_end(poll_interval);
    }
}

struct RuntimeRun {
    bool in_time = false;
    std::optional<RuntimeVersion> answer;
};

// The last line that is one whole RuntimeVersion, taken as the lines come, so that a log of any
// length may come before it; log lines, blank lines and records of another shape are passed over.
// Output that is not UTF-8 holds no answer. All of it is read, so that the runtime never stalls on a
// full pipe.
std::optional<RuntimeVersion> read_answer(UniqueFd pipe, const OutputGrace& grace)
{
    LineReader reader(pipe.get(), answer_line_limit, [&] { return grace.wait_readable(pipe.get(), [] {}); });
    std::optional<RuntimeVersion> answer;
    std::string line;
    while (reader.next(line)) {
        auto text = trim_unicode(line);
        // Only an object or an array can be a record: a log line is passed over without a parse.
        if (reader.cut() || !reader.utf8() || !(text.starts_with('{') || text.starts_with('[')))
            continue;
        if (auto read = json::read_record<RuntimeVersion>(text))
            answer = std::move(read).value();
    }
    if (!reader.utf8())
        return std::nullopt;
    return answer;
}

// Runs the runtime to its end or the deadline, then kills its group, so that nothing it started is
// left behind to hold the output or write without end. What is still in the pipe gets a grace to
// arrive, after which the reader stops, whoever still holds the pipe.
RuntimeRun run_runtime(ChildProcess& runtime, std::chrono::steady_clock::time_point deadline)
{
    OutputGrace grace;
    auto answer = std::async(std::launch::async, read_answer, runtime.take_stdout(), std::cref(grace));
    RuntimeRun run;
    run.in_time = ended_in_time(runtime, deadline);
    runtime.kill();
    (void)runtime.wait();
    grace.start(OutputGrace::Clock::now());
    // A reader that failed (memory ran out) leaves no answer.
    run_guarded("runtime probe", [&] { run.answer = answer.get(); });
    return run;
}

Result<void> check_answer(const RuntimeVersion& answer, const Manifest& manifest)
{
    if (answer.name != "kestrun")
        return fail(fmt::format("The runtime reports name \"{}\", expected kestrun", answer.name));
    if (answer.game != manifest.game)
        return fail(fmt::format("The runtime is for {}, the manifest says {}", answer.game, manifest.game));
    if (answer.data_format != manifest.data_format)
        return fail(fmt::format("The runtime expects data format {}, the manifest says {}", answer.data_format,
                                manifest.data_format));
    return {};
}

} // namespace

Result<RuntimeVersion> probe_runtime(const ResolvedBuild& build)
{
    ChildSpec spec;
    spec.program = build.runtime;
    spec.arguments = {"--version-json"};
    spec.working_dir = build.dir;
    spec.stdout_to = ChildOutput::pipe();
    spec.own_process_group = true;
    auto runtime = ChildProcess::spawn(spec);
    if (!runtime)
        return fail(fmt::format("Could not start {}: {}", display_path(build.runtime), runtime.error()));
    auto run = run_runtime(*runtime, std::chrono::steady_clock::now() + answer_time);
    if (!run.in_time)
        return fail("The runtime did not answer --version-json within 10 s");

    if (!run.answer)
        return fail("the runtime did not print a --version-json object");
    TRY(check_answer(*run.answer, build.manifest));
    return std::move(*run.answer);
}

} // namespace kestrun::versions
