/*
 * Command handlers the page calls to pick a disc image, suggest an export folder, and start or
 * cancel an extractor job. Each start handler reads its arguments, checks them, builds a JobSpec
 * with build_job_spec and hands it to start_job, answering with the new job's id or the first
 * error met. Verify and export also need the game data installed. Cancelling flags the running job
 * and kills its extractor.
 */
#include "extractor/job_commands.hpp"

#include "core/app.hpp"
#include "core/running_job.hpp"
#include "extractor/formats.hpp"
#include "extractor/job_start.hpp"
#include "versions/build_list.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <strings.h>

namespace kestrun::extractor {

namespace {

// start_export accepts only these exact, lower-case names.
constexpr std::array<std::string_view, 6> export_kinds = {"text", "audio", "models", "levels", "textures", "collision"};

// "iso" in any letter case after the last dot of the file name, unless that dot starts the name.
bool has_iso_extension(const fs::path& path)
{
    auto name = path.filename().native();
    auto dot = name.rfind('.');
    // "disc.ISO" passes; ".iso" (dot at 0) and "disc.iso.bak" do not.
    return dot != std::string::npos && dot != 0 && ::strcasecmp(name.c_str() + dot + 1, "iso") == 0;
}

Error not_an_iso() { return fail("Please choose a .iso disc image."); }

Result<void> check_absolute(const std::string& folder)
{
    // Anything not starting with "/" is refused, and so is a name holding a NUL byte.
    if (!folder.starts_with('/') || commands::has_nul_byte(folder))
        return fail("Choose an absolute folder.");
    return {};
}

Result<void> check_installed(const JobSpec& spec)
{
    if (!read_extract_info(spec.data_dir))
        return fail("The game data is not installed.");
    return {};
}

bool is_export_kind(const std::string& kind)
{
    return std::find(export_kinds.begin(), export_kinds.end(), kind) != export_kinds.end();
}

// Whether the folder holds anything; an entry that cannot be read still counts.
bool has_entries(const fs::path& folder)
{
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    // A missing or unreadable folder reads as empty, so export_target takes it as it stands.
    return !error && entries != fs::directory_iterator();
}

} // namespace

commands::Reply pick_iso(App& app, const commands::Arguments&)
{
    auto chosen = TRY(
        app.host().pick_file("Choose your Nimbus Raiders disc image", {"PS2 disc image (.iso)", {"*.iso", "*.ISO"}}));
    // A closed dialog answers null rather than an error.
    if (!chosen)
        return json::Json();
    // The host's answer is checked again here, whatever the dialog's filters allowed.
    if (!has_iso_extension(*chosen))
        return not_an_iso();
    return json::Json(display_path(*chosen));
}

commands::Reply start_extract(App& app, const commands::Arguments& args)
{
    auto game = TRY(args.text("game"));
    auto iso = TRY(args.text("iso"));
    if (!has_iso_extension(iso))
        return not_an_iso();
    std::error_code error;
    // is_regular_file gives false on any error, so a folder or an unreadable path is also reported
    // as not existing.
    if (commands::has_nul_byte(iso) || !fs::is_regular_file(iso, error))
        return fail(fmt::format("{} does not exist.", iso));
    auto spec = TRY(build_job_spec(app.state(), game, JobKind::Extract, iso));
    return answer_job_id(start_job(app, std::move(spec)));
}

commands::Reply start_verify(App& app, const commands::Arguments& args)
{
    auto game = TRY(args.text("game"));
    auto spec = TRY(build_job_spec(app.state(), game, JobKind::Verify, std::nullopt));
    // Checked after build_job_spec, which first undoes any half-done commit of the data.
    TRY(check_installed(spec));
    return answer_job_id(start_job(app, std::move(spec)));
}

commands::Reply export_target(App& app, const commands::Arguments& args)
{
    auto game = TRY(args.text("game"));
    auto picked = TRY(args.text("picked"));
    TRY(versions::check_game_supported(app.state(), game));
    TRY(check_absolute(picked));
    fs::path folder = picked;
    // A pick that already holds an earlier export, or is itself named "exports" (a trailing "/"
    // aside), is used as is. Any other folder with entries gets a subfolder: "/tmp/out" for game
    // "nr" gives "/tmp/out/kestrun-nr-exports".
    if (!has_entries(folder))
        return json::Json(picked);
    std::error_code error;
    if (fs::is_regular_file(folder / "export-info.json", error) ||
        without_trailing_separators(folder).filename() == "exports")
        return json::Json(picked);
    return json::Json(fmt::format("{}/kestrun-{}-exports", picked, game));
}

commands::Reply start_export(App& app, const commands::Arguments& args)
{
    auto game = TRY(args.text("game"));
    auto to = TRY(args.text("to"));
    auto what = TRY(args.texts("what"));
    auto spec = TRY(build_job_spec(app.state(), game, JobKind::Export, std::nullopt));
    TRY(check_installed(spec));
    TRY(check_absolute(to));
    // An empty list or any unknown name fails; repeated names pass.
    if (what.empty() || !std::all_of(what.begin(), what.end(), is_export_kind))
        return fail("Choose at least one kind of asset to export.");
    spec.export_request = ExportRequest{to, std::move(what)};
    auto id = start_job(app, std::move(spec));
    // The folder is remembered only once the job has really started.
    if (id)
        app.state().remember_export_dir(game, to);
    return answer_job_id(std::move(id));
}

bool cancel_running_job(AppState& state)
{
    auto slot = state.job_slot();
    std::lock_guard guard(slot->lock);
    if (!slot->job)
        return false;
    auto& job = *slot->job;
    // Set before the kill, so the job's thread, which reads the flag after the exit, reports
    // Cancelled rather than the failure the kill causes. The slot lock is taken before the child
    // lock.
    job.cancel = true;
    std::lock_guard child_guard(job.child_lock);
    if (job.child)
        job.child->kill();
    return true;
}

// Answers true or false, as cancel_running_job gives.
commands::Reply cancel_job(App& app, const commands::Arguments&) { return json::Json(cancel_running_job(app.state())); }

} // namespace kestrun::extractor
