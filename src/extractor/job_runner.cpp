#include "extractor/job_runner.hpp"

#include "core/line_reader.hpp"
#include "core/output_grace.hpp"
#include "core/pipe_text.hpp"
#include "core/text.hpp"
#include "core/thread_entry.hpp"
#include "extractor/formats.hpp"
#include "extractor/job_log.hpp"
#include "extractor/job_outcome.hpp"
#include "extractor/progress_throttle.hpp"

#include <system_error>
#include <thread>

namespace kestrun::extractor {

namespace {

using Clock = std::chrono::steady_clock;

// Collects standard error beside the output loop, so that neither pipe can fill up and stall the
// extractor while the other is read.
class StderrThread {
public:
    StderrThread(UniqueFd pipe, OutputGrace& grace) : m_grace(grace)
    {
        try {
            m_thread = std::thread([this, pipe = std::move(pipe)]() mutable {
                run_guarded("extractor's standard error", [&] { m_text = read_stderr_text(std::move(pipe), m_grace); });
            });
        } catch (const std::system_error&) {
            // The pipe closes with the lambda: the extractor's writes to it fail, its job goes on.
        }
    }

    // A job that fails on the way leaves the reader a grace to end in, then waits for it.
    ~StderrThread()
    {
        m_grace.start(Clock::now());
        join();
    }

    StderrThread(const StderrThread&) = delete;
    StderrThread& operator=(const StderrThread&) = delete;

    std::string join()
    {
        if (m_thread.joinable())
            m_thread.join();
        return std::move(m_text);
    }

private:
    OutputGrace& m_grace;
    std::string m_text;
    std::thread m_thread;
};

// The longest output line taken in, its line feed included: far above any event, so only an
// extractor gone wrong has a line cut short.
constexpr std::size_t max_output_line = 1024 * 1024;
// The end of standard error kept for the message and the log: its last line is what counts.
constexpr std::size_t stderr_kept = 64 * 1024;

json::Json job_fields(const JobThreadInputs& in)
{
    return {{"job", in.job->id}, {"kind", write_job_kind(in.spec.kind)}, {"game", in.spec.game}};
}

void emit(Host& host, const char* event, const json::Json& payload)
{
    if (auto text = json::write_compact(payload))
        host.emit(event, std::move(text).value());
}

// Whether the extractor itself has ended. The helpers it leaves in its group are killed then, while
// it is still unreaped: until it is reaped, its id, and so its group's, cannot be taken by another
// process. A helper left running would otherwise go on writing into the data once it is in place. A
// process that cannot be asked counts as ended.
bool extractor_ended(RunningJob& job)
{
    std::lock_guard guard(job.child_lock);
    if (!job.child)
        return true;
    auto ended = job.child->has_ended();
    if (ended && *ended)
        job.child->kill();
    return !ended || *ended;
}

// The output loop; gives the last error event the extractor printed.
std::optional<ErrorEvent> read_output(const JobThreadInputs& in, JobLog& log, OutputGrace& grace)
{
    // The extractor's end starts the grace; during a flood it is looked at once a tick, not per read.
    auto next_look = Clock::now();
    auto look = [&] {
        auto now = Clock::now();
        if (now < next_look)
            return;
        next_look = now + OutputGrace::tick;
        if (extractor_ended(*in.job))
            grace.start(now);
    };
    LineReader reader(in.stdout_pipe.get(), max_output_line,
                      [&] { return grace.wait_readable(in.stdout_pipe.get(), look); });
    ProgressThrottle throttle;
    std::optional<ErrorEvent> last_error;
    std::string line;
    while (reader.next(line)) {
        if (!reader.utf8())
            break;
        std::string_view text = line;
        if (text.ends_with('\n')) {
            text.remove_suffix(1);
            if (text.ends_with('\r'))
                text.remove_suffix(1);
        }
        log.write_output_line(text);
        auto trimmed = trim_unicode(text);
        if (trimmed.empty())
            continue;
        auto parsed = parse_extractor_event(trimmed);
        ExtractorEvent event = parsed ? std::move(parsed).value() : Info{std::string(trimmed)};
        if (auto* error = std::get_if<ErrorEvent>(&event))
            last_error = *error;
        if (auto* progress = std::get_if<Progress>(&event); progress && !throttle.pass(*progress, Clock::now()))
            continue;
        auto payload = job_fields(in);
        payload["event"] = extractor_event_json(event);
        emit(*in.host, "extractor://event", payload);
    }
    return last_error;
}

std::optional<int> wait_for_exit(RunningJob& job)
{
    using namespace std::chrono_literals;
    while (!extractor_ended(job))
        std::this_thread::sleep_for(20ms);
    std::lock_guard guard(job.child_lock);
    if (!job.child)
        return std::nullopt;
    auto reaped = job.child->try_wait();
    if (!reaped || !*reaped)
        return std::nullopt;
    return (*reaped)->code;
}

std::uint64_t elapsed_ms(Clock::time_point started)
{
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    return elapsed > 0 ? static_cast<std::uint64_t>(elapsed) : 0;
}

void remove_failed_staging(const JobSpec& spec, const JobOutcome& outcome)
{
    if (outcome.status != JobStatus::Ok && spec.kind == JobKind::Extract) {
        std::error_code ignored;
        fs::remove_all(spec.staging_dir, ignored);
    }
}

JobOutcome run_to_outcome(JobThreadInputs& in)
{
    JobLog log(in.spec.logs_dir, in.spec.kind, in.spec.game);
    log.write_command(in.spec.extractor, extractor_args(in.spec));
    OutputGrace grace;
    StderrThread errors(std::move(in.stderr_pipe), grace);

    JobEnd end;
    end.last_error = read_output(in, log, grace);
    in.stdout_pipe.reset();
    end.exit_code = wait_for_exit(*in.job);
    grace.start(Clock::now());
    end.stderr_text = errors.join();
    log.write_end(end.stderr_text, end.exit_code);
    end.cancelled = in.job->cancel.load();

    auto outcome = decide_outcome(in.spec, end, in.state->kept_folders());
    remove_failed_staging(in.spec, outcome);
    return outcome;
}

// A job whose thread failed on the way (memory ran out, say) still ends: its extractor and the
// helpers of its group are killed, as by a cancel, and the page hears of it as a failure. The kill is sent
// under the child lock but the end is awaited outside it, one poll at a time, so that a cancel from the
// window never waits on a process that is slow to die.
JobOutcome abandon(JobThreadInputs& in)
{
    in.stdout_pipe.reset();
    {
        std::lock_guard guard(in.job->child_lock);
        if (in.job->child)
            in.job->child->kill();
    }
    (void)wait_for_exit(*in.job);
    JobOutcome outcome{JobStatus::Error, 99, "The extractor was stopped after a failure in the launcher"};
    remove_failed_staging(in.spec, outcome);
    return outcome;
}

} // namespace

std::string read_stderr_text(UniqueFd pipe, const OutputGrace& grace)
{
    return read_pipe_tail(std::move(pipe), grace, stderr_kept);
}

void run_extractor_job(JobThreadInputs in)
{
    auto started = Clock::now();
    // Should even the abandoning fail, the job still ends as a failure: the slot is emptied and the page
    // hears of it.
    JobOutcome outcome{JobStatus::Error, 99, {}};
    if (!run_guarded("extractor job", [&] { outcome = run_to_outcome(in); }))
        run_guarded("extractor job", [&] { outcome = abandon(in); });
    {
        std::lock_guard guard(in.slot->lock);
        in.slot->job.reset();
    }
    run_guarded("extractor job", [&] {
        auto payload = job_fields(in);
        payload["status"] = status_word(outcome.status);
        payload["code"] = outcome.code;
        payload["message"] = outcome.message;
        payload["elapsed_ms"] = elapsed_ms(started);
        emit(*in.host, "extractor://finished", payload);
    });
}

} // namespace kestrun::extractor
