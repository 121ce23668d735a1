#include "versions/runtime_probe.hpp"

#include "core/child_process.hpp"
#include "core/json_read.hpp"

#include <fmt/format.h>

#include <chrono>
#include <future>
#include <thread>

namespace kestrun::versions {

namespace {

using namespace std::chrono_literals;

constexpr auto answer_time = 10s;
constexpr auto poll_interval = 25ms;

// The reader runs on its own thread and is never joined: after a time-out it is left to end when
// the last holder of the pipe's write end (the runtime's own children, perhaps) lets go.
std::future<std::string> start_reader(UniqueFd pipe)
{
    std::promise<std::string> promise;
    auto text = promise.get_future();
    std::thread([pipe = std::move(pipe), promise = std::move(promise)]() mutable {
        promise.set_value(read_all_text(pipe.get()));
    }).detach();
    return text;
}

// Whether the runtime ended before the deadline. A runtime still running then, or one whose exit
// cannot be asked for, is killed and reaped.
bool ended_in_time(ChildProcess& runtime, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        auto exited = runtime.try_wait();
        if (exited && exited->has_value())
            return true;
        if (!exited || std::chrono::steady_clock::now() >= deadline)
            break;
        runtime.pause_until_end(poll_interval);
    }
    runtime.kill();
    (void)runtime.wait();
    return false;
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
    auto runtime = ChildProcess::spawn(spec);
    if (!runtime)
        return fail(fmt::format("Could not start {}: {}", display_path(build.runtime), runtime.error()));
    auto deadline = std::chrono::steady_clock::now() + answer_time;
    auto output = start_reader(runtime->take_stdout());
    // Something the runtime started may hold its output open after it has gone; that counts against
    // the same deadline, or one stray process would hold up the build check for as long as it runs.
    if (!ended_in_time(*runtime, deadline) || output.wait_until(deadline) != std::future_status::ready)
        return fail("The runtime did not answer --version-json within 10 s");

    auto answer = find_answer(output.get());
    if (!answer)
        return fail("the runtime did not print a --version-json object");
    TRY(check_answer(*answer, build.manifest));
    return std::move(*answer);
}

} // namespace kestrun::versions
