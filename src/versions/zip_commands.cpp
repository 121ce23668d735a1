/*
 * Two command handlers for adding a development build from a .zip. pick_zip only asks the host for
 * a file and replies with its display path, or null. install_version_zip reads the "path" argument
 * and refuses while the app is busy. It then holds the install gate, clears what ended runs left
 * in the development builds folder, and installs through install_zip_task. The reply comes from
 * installed_build_json.
 */
#include "versions/zip_commands.hpp"

#include "core/app.hpp"
#include "core/busy.hpp"
#include "versions/build_list.hpp"
#include "versions/build_refs.hpp"
#include "versions/build_swap.hpp"

#include <fmt/format.h>

namespace kestrun::versions {

commands::Reply pick_zip(App& app, const commands::Arguments&)
{
    auto chosen =
        TRY(app.host().pick_file("Choose a Kestrun build (.zip)", {"Kestrun build (.zip)", {"*.zip", "*.ZIP"}}));
    // A cancelled dialog is no error; the page simply gets null.
    if (!chosen)
        return json::Json(nullptr);
    return json::Json(display_path(*chosen));
}

commands::Reply install_version_zip(App& app, const commands::Arguments& args)
{
    auto path = TRY(args.text("path"));
    AppState& state = app.state();
    TRY(refuse_while_busy(state));
    std::error_code error;
    // A path holding a NUL byte, or naming anything but a regular file, gets the same "does not
    // exist" reply; the error_code form keeps is_regular_file from throwing.
    if (commands::has_nul_byte(path) || !fs::is_regular_file(path, error))
        return fail(fmt::format("{} does not exist.", path));
    // Held from before the data folder is read until the build is in place; a data-folder move is refused
    // meanwhile.
    auto installing = state.install_gate().begin_install();
    auto data_root = state.current_data_root();
    // install_build_zip leaves earlier runs' leftovers to its caller, so this must come before the
    // install, with the folders the settings keep.
    settle_builds_folder(builds_folder(data_root, VersionSource::Development), state.kept_folders());
    auto installed = TRY(install_zip_task(path, data_root));
    return installed_build_json(state, std::move(installed));
}

Result<InstalledBuild> install_zip_task(const fs::path& zip, const fs::path& data_root)
{
    return install_build_zip(zip, VersionSource::Development, data_root, std::nullopt, std::nullopt);
}

json::Json installed_build_json(const AppState& state, InstalledBuild build)
{
    // Whether the new build is active is read from a snapshot of the settings; the build is always
    // reported managed and without a problem.
    auto active = is_version_active(state.settings_snapshot(), build.ref);
    return version_info_json(VersionInfo{
        .ref = std::move(build.ref),
        .path = std::move(build.path),
        .manifest = std::move(build.manifest),
        .runtime = std::move(build.runtime),
        .problem = std::nullopt,
        .active = active,
        .managed = true,
    });
}

} // namespace kestrun::versions
