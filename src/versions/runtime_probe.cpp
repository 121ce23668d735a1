#include "versions/runtime_probe.hpp"

#include "core/child_process.hpp"
#include "core/json_read.hpp"
#include "core/output_grace.hpp"
#include "core/pipe_text.hpp"
#include "core/thread_entry.hpp"

#include <fmt/format.h>

#include <chrono>
#include <future>

namespace kestrun::versions {

namespace {

using namespace std::chrono_literals;

constexpr auto answer_time = 10s;
constexpr auto poll_interval = 25ms;
// The answer is one short line: this is room for it and for lines around it.
constexpr std::size_t output_kept = 64 * 1024;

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
    std::string output;
};

// Runs the runtime to its end or the deadline, then kills its group, so that nothing it started is
// left behind to hold the output or write without end. What is still in the pipe gets a grace to
// arrive, after which the reader stops, whoever still holds the pipe.
RuntimeRun run_runtime(ChildProcess& runtime, std::chrono::steady_clock::time_point deadline)
{
    OutputGrace grace;
    auto output = std::async(std::launch::async, read_pipe_head, runtime.take_stdout(), std::cref(grace), output_kept);
    RuntimeRun run;
    run.in_time = ended_in_time(runtime, deadline);
    runtime.kill();
    (void)runtime.wait();
    grace.start(OutputGrace::Clock::now());
    // A reader that failed (memory ran out) leaves empty text: no answer.
    run_guarded("runtime probe", [&] { run.output = output.get(); });
    return run;
}

// The last line, counting from the end, that is one whole RuntimeVersion; log lines, blank lines
// and records of another shape are passed over.
std::optional<RuntimeVersion> find_answer(std::string_view output)
{
    while (!output.empty()) {
        if (output.ends_with('\n'))
            output.remove_suffix(1);
        auto start = output.rfind('\n');
        auto line = start == std::string_view::npos ? output : output.substr(start + 1);
        output.remove_suffix(line.size());
        auto answer = json::read_record<RuntimeVersion>(trim_unicode(line));
        if (answer)
            return std::move(answer).value();
    }
    return std::nullopt;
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

    auto answer = find_answer(run.output);
    if (!answer)
        return fail("the runtime did not print a --version-json object");
    TRY(check_answer(*answer, build.manifest));
    return std::move(*answer);
}

} // namespace kestrun::versions
