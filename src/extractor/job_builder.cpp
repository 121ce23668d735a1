#include "extractor/job_builder.hpp"

#include "core/games.hpp"
#include "extractor/commit_extraction.hpp"
#include "versions/build_list.hpp"

#include <fmt/format.h>

namespace kestrun::extractor {

namespace {

// A commit that an ended launcher left half done is undone before the job reads the data or clears the
// staging folder; not while a job runs, as its own commit may be between its renames.
void restore_data_for_job(AppState& state, const fs::path& data_dir, const fs::path& staging_dir)
{
    auto slot = state.job_slot();
    std::lock_guard guard(slot->lock);
    if (!slot->job)
        restore_interrupted_commit(data_dir, staging_dir);
}

} // namespace

Result<JobSpec> build_job_spec(AppState& state, std::string_view game, JobKind kind, std::optional<std::string> iso)
{
    TRY(versions::check_game_supported(state, game));
    if (state.running_game())
        return fail("Close the game first.");
    // The extractor runs in its build's folder, so every path it is given must hold from there too.
    auto data_root = absolute_or_same(state.current_data_root());
    auto settings = state.settings_snapshot();
    auto build = TRY(versions::resolve_chosen_build(data_root, settings, game));
    if (iso)
        iso = absolute_or_same(*iso).native();
    restore_data_for_job(state, game_data_dir(data_root, game), game_staging_dir(data_root, game));
    return JobSpec{
        .game = std::string(game),
        .extractor = absolute_or_same(build.extractor),
        .build_dir = build.dir,
        .data_root = data_root,
        .data_dir = game_data_dir(data_root, game),
        .staging_dir = game_staging_dir(data_root, game),
        .logs_dir = data_root / "logs",
        .iso = std::move(iso),
        .export_request = std::nullopt,
        .ntsc_only = settings.ntsc_only,
        .kind = kind,
    };
}

std::vector<std::string> extractor_args(const JobSpec& spec)
{
    switch (spec.kind) {
    case JobKind::Extract: {
        std::vector<std::string> args = {"extract", "--iso", spec.iso ? display_path(*spec.iso) : "", "--out",
                                         display_path(spec.staging_dir)};
        if (spec.ntsc_only)
            args.emplace_back("--ntsc-only");
        args.emplace_back("--json");
        return args;
    }
    case JobKind::Verify:
        return {"verify", "--out", display_path(spec.data_dir), "--json"};
    case JobKind::Export:
        break;
    }
    const auto& request = spec.export_request;
    return {"export",
            "--out",
            display_path(spec.data_dir),
            "--to",
            request ? request->to : "",
            "--what",
            request ? fmt::format("{}", fmt::join(request->what, ",")) : "",
            "--json"};
}

} // namespace kestrun::extractor
