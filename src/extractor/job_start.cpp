#include "extractor/job_start.hpp"

#include "core/app.hpp"
#include "extractor/job_runner.hpp"
#include "extractor/job_writers.hpp"

#include <fmt/format.h>

namespace kestrun::extractor {

namespace {

Result<void> prepare_folders(const JobSpec& spec)
{
    switch (spec.kind) {
    case JobKind::Extract: {
        std::error_code error;
        fs::remove_all(spec.staging_dir, error);
        if (error)
            return fail(fmt::format("Could not clear old staging folder: {}", error.message()));
        return create_folder(spec.staging_dir, spec.data_root);
    }
    case JobKind::Export:
        if (!spec.export_request)
            return fail("Export job without a destination.");
        return create_folder(spec.export_request->to, spec.data_root);
    case JobKind::Verify:
        break;
    }
    return {};
}

Error start_failure(const JobSpec& spec, const std::string& error)
{
    return fail(fmt::format("Could not start the extractor ({}): {}", display_path(spec.extractor), error));
}

} // namespace

Result<std::uint64_t> start_job(App& app, JobSpec spec)
{
    AppState& state = app.state();
    auto slot = state.job_slot();
    std::unique_lock guard(slot->lock);
    if (slot->job)
        return fail("Another extractor job is already running.");
    // Before the staging folder is cleared: a program left writing into it would mix its files into the new ones.
    auto writers = TRY(take_writers_lock(spec.data_root / "games", spec.kind));
    TRY(prepare_folders(spec));
    std::error_code ignored;
    fs::create_directory(spec.logs_dir, ignored);

    ChildSpec extractor;
    extractor.program = spec.extractor;
    extractor.arguments = extractor_args(spec);
    extractor.working_dir = spec.build_dir;
    extractor.stdout_to = ChildOutput::pipe();
    extractor.stderr_to = ChildOutput::pipe();
    // A cancel ends the helpers the extractor starts along with it, and where the kernel gives the extractor a pid
    // namespace of its own, its end does too, whatever they do with their group, session or descriptors.
    extractor.own_process_group = true;
    extractor.ends_with_launcher = true;
    extractor.own_pid_namespace = true;
    if (writers)
        extractor.inherited_fds = {writers.get()};
    auto child = ChildProcess::spawn(extractor);
    if (!child)
        return start_failure(spec, child.error());
    auto job = std::make_shared<RunningJob>();
    job->game = spec.game;
    job->kind = spec.kind;
    job->id = state.take_job_id();
    JobThreadInputs inputs{&app.host(), &state, spec, job, slot, child->take_stdout(), child->take_stderr()};
    job->child.emplace(std::move(child).value());
    slot->job = job;
    guard.unlock();

    auto started =
        app.threads().start("extractor job", [inputs = std::make_shared<JobThreadInputs>(std::move(inputs))] {
            run_extractor_job(std::move(*inputs));
        });
    if (!started) {
        // Nothing would ever wait for the extractor: end it now, as if it had never started.
        std::lock_guard again(slot->lock);
        if (slot->job == job)
            slot->job.reset();
        return start_failure(spec, started.error());
    }
    return job->id;
}

commands::Reply answer_job_id(Result<std::uint64_t> id)
{
    if (!id)
        return std::move(id).take_error();
    return json::Json(*id);
}

} // namespace kestrun::extractor
