/*
 * Turns the page's requests into the host's opener and folder chooser while limiting what may be
 * opened. A folder named by the page resolves through named_folder to a fixed set of folders under
 * the current data folder, or to a build the list shows. A log must resolve inside the logs
 * folder, and a link must be https. Each opener answers with a null JSON value; pick_folder
 * answers with the chosen path, or null when nothing was chosen.
 */
#include "commands/folders.hpp"

#include "core/app.hpp"
#include "core/games.hpp"
#include "versions/build_list.hpp"
#include "versions/build_refs.hpp"

#include <fmt/format.h>

namespace kestrun::commands {

namespace {

Error unknown_folder(std::string_view which) { return fail(fmt::format("Unknown folder \"{}\"", which)); }

// Only a build the list shows may be opened by its path, so the page cannot open arbitrary folders.
Result<fs::path> listed_build_folder(AppState& state, const fs::path& data_root, const std::string& folder)
{
    auto settings = state.settings_snapshot();
    // The list is scanned afresh on each call, so a build that has gone since the page drew its
    // list is refused.
    for (const auto& build : versions::scan_versions(data_root, settings))
        if (same_components(build.path, folder))
            return fs::path(folder);
    return fail("Unknown folder.");
}

Result<fs::path> named_folder(AppState& state, const fs::path& data_root, const std::string& which)
{
    // A name is either bare (root, logs, versions) or form:value split at the first colon, so
    // "path:/a:b" gives form "path" and value "/a:b".
    auto colon = which.find(':');
    if (colon == std::string::npos) {
        if (which == "root")
            return data_root;
        if (which == "logs" || which == "versions")
            return data_root / which;
        return unknown_folder(which);
    }
    auto form = std::string_view(which).substr(0, colon);
    auto value = which.substr(colon + 1);
    if (form == "game" || form == "export") {
        // The game id is checked before it becomes part of a path.
        TRY(check_game_id(value));
        return form == "game" ? game_data_dir(data_root, value) : state.export_dir_of(data_root, value);
    }
    if (form == "source")
        return versions::builds_folder(data_root, TRY(read_version_source(value)));
    if (form == "path")
        return listed_build_folder(state, data_root, value);
    return unknown_folder(which);
}

} // namespace

Reply open_folder(App& app, const Arguments& args)
{
    auto which = TRY(args.text("which"));
    auto data_root = app.state().current_data_root();
    auto folder = TRY(named_folder(app.state(), data_root, which));
    // Made first, so a folder that does not exist yet, such as logs in a fresh data folder, can
    // still be opened.
    TRY(make_folder(folder, data_root));
    TRY(app.host().open_path(display_path(folder)));
    return json::Json();
}

Reply open_url(App& app, const Arguments& args)
{
    auto url = TRY(args.text("url"));
    if (!url.starts_with("https://"))
        return fail("Only https links can be opened.");
    TRY(app.host().open_url(url));
    return json::Json();
}

Reply open_log(App& app, const Arguments& args)
{
    auto path = TRY(args.text("path"));
    std::error_code error;
    // Both sides are resolved, so a link or ".." inside the given path cannot lead the check
    // astray; a missing logs folder fails here with the system's text.
    auto logs = fs::canonical(app.state().current_data_root() / "logs", error);
    if (error)
        return fail(error.message());
    auto file = fs::canonical(path, error);
    if (error || has_nul_byte(path))
        return fail("That log file no longer exists.");
    if (!starts_with_components(file, logs))
        return fail("Only files in the logs folder can be opened.");
    TRY(app.host().reveal_path(display_path(file)));
    return json::Json();
}

Reply pick_folder(App& app, const Arguments& args)
{
    auto title = TRY(args.text("title"));
    auto chosen = TRY(app.host().pick_folder(title));
    // No choice, as when the chooser is closed, gives null.
    if (!chosen)
        return json::Json();
    return json::Json(display_path(*chosen));
}

} // namespace kestrun::commands
