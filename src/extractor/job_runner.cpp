#include "extractor/job_runner.hpp"

#include "core/text.hpp"
#include "extractor/formats.hpp"
#include "extractor/job_log.hpp"
#include "extractor/job_outcome.hpp"
#include "extractor/line_reader.hpp"
#include "extractor/output_grace.hpp"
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
    StderrThread(UniqueFd pipe, const OutputGrace& grace)
    {
        try {
            m_thread = std::thread([this, &grace, pipe = std::move(pipe)]() mutable {
                m_text = read_stderr_text(std::move(pipe), grace);
            });
        } catch (const std::system_error&) {
            // The pipe closes with the lambda: the extractor's writes to it fail, its job goes on.
        }
    }

    std::string join()
    {
        if (m_thread.joinable())
            m_thread.join();
        return std::move(m_text);
    }

private:
    std::string m_text;
    std::thread m_thread;
};

json::Json job_fields(const JobThreadInputs& in)
{
    return {{"job", in.job->id}, {"kind", write_job_kind(in.spec.kind)}, {"game", in.spec.game}};
}

void emit(Host& host, const char* event, const json::Json& payload)
{
    if (auto text = json::write_compact(payload))
        host.emit(event, std::move(text).value());
}

// Whether the extractor itself has ended; it is left unreaped, so that a cancel meanwhile still
// reaches the helpers of its group. A process that cannot be asked counts as ended.
bool extractor_ended(RunningJob& job)
{
    std::lock_guard guard(job.child_lock);
    if (!job.child)
        return true;
    auto ended = job.child->has_ended();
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
    LineReader reader(in.stdout_pipe.get(), [&] { return grace.wait_readable(in.stdout_pipe.get(), look); });
    ProgressThrottle throttle;
    std::optional<ErrorEvent> last_error;
    std::string line;
    while (reader.next(line)) {
        if (!is_utf8(line))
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
    while (true) {
        {
            std::lock_guard guard(job.child_lock);
            if (!job.child)
                return std::nullopt;
            auto polled = job.child->try_wait();
            if (!polled)
                return std::nullopt;
            if (*polled)
                return (*polled)->code;
        }
        std::this_thread::sleep_for(20ms);
    }
}

std::uint64_t elapsed_ms(Clock::time_point started)
{
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    return elapsed > 0 ? static_cast<std::uint64_t>(elapsed) : 0;
}

} // namespace

std::string read_stderr_text(UniqueFd pipe, const OutputGrace& grace)
{
    LineReader reader(pipe.get(), [&] { return grace.wait_readable(pipe.get(), [] {}); });
    std::string text;
    for (std::string line; reader.next(line);)
        text += line;
    return is_utf8(text) ? text : std::string();
}

void run_extractor_job(JobThreadInputs in)
{
    auto started = Clock::now();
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

    auto outcome = decide_outcome(in.spec, end);
    if (outcome.status != JobStatus::Ok && in.spec.kind == JobKind::Extract) {
        std::error_code ignored;
        fs::remove_all(in.spec.staging_dir, ignored);
    }
    {
        std::lock_guard guard(in.slot->lock);
        in.slot->job.reset();
    }
    auto payload = job_fields(in);
    payload["status"] = status_word(outcome.status);
    payload["code"] = outcome.code;
    payload["message"] = outcome.message;
    payload["elapsed_ms"] = elapsed_ms(started);
    emit(*in.host, "extractor://finished", payload);
}

} // namespace kestrun::extractor
