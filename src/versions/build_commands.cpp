#include "versions/build_commands.hpp"

#include "core/app.hpp"
#include "core/busy.hpp"
#include "core/games.hpp"
#include "core/leftovers.hpp"
#include "versions/build_list.hpp"
#include "versions/build_refs.hpp"
#include "versions/build_swap.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <map>

namespace kestrun::versions {

namespace {

// A user-added folder must be given as an absolute path; nothing expands "~" or resolves a relative one.
Result<std::string> read_build_folder(const commands::Arguments& args)
{
    auto path = args.text("path");
    if (!path)
        return path;
    std::error_code error;
    if (!path->starts_with('/') || commands::has_nul_byte(*path) || !fs::is_directory(*path, error))
        return fail("Choose an existing folder.");
    if (!fs::is_regular_file(fs::path(*path) / manifest_file, error))
        return fail(fmt::format("This folder has no {}. Pick the build folder that contains it.", manifest_file));
    return path;
}

bool same_folder(const DevVersionEntry& entry, const std::string& path) { return same_components(entry.path, path); }

struct BuildFolder {
    fs::path dir;
    Settings settings;
};

Result<BuildFolder> find_build_folder(AppState& state, const VersionRef& ref)
{
    auto data_root = state.current_data_root();
    auto settings = state.settings_snapshot();
    auto dir = TRY(version_dir(data_root, settings.dev_versions, ref));
    return BuildFolder{std::move(dir), std::move(settings)};
}

Result<void> set_active_and_save(AppState& state, const std::string& game, const VersionRef& ref)
{
    return state.update_settings([&](Settings& settings) -> Result<void> {
        settings.active_versions.insert_or_assign(game, ref);
        return {};
    });
}

} // namespace

commands::Reply list_versions(App& app, const commands::Arguments&)
{
    AppState& state = app.state();
    auto data_root = state.current_data_root();
    auto settings = state.settings_snapshot();
    auto list = json::Json::array();
    for (const auto& build : scan_versions(data_root, settings))
        list.push_back(version_info_json(build));
    return list;
}

commands::Reply add_dev_version(App& app, const commands::Arguments& args)
{
    auto path = TRY(read_build_folder(args));
    VersionRef ref{VersionSource::Development, path};
    bool active = false;
    TRY(app.state().update_settings([&](Settings& settings) -> Result<void> {
        auto& listed = settings.dev_versions;
        if (std::none_of(listed.begin(), listed.end(), [&](const auto& entry) { return same_folder(entry, path); }))
            listed.push_back({path});
        active = is_version_active(settings, ref);
        return {};
    }));
    return version_info_json(describe_version(std::move(ref), path, active));
}

Result<void> remove_dev_version(App& app, const commands::Arguments& args)
{
    auto path = TRY(args.text("path"));
    TRY(app.state().update_settings([&](Settings& settings) -> Result<void> {
        std::erase_if(settings.dev_versions, [&](const auto& entry) { return same_folder(entry, path); });
        forget_active_version(settings, {VersionSource::Development, path});
        return {};
    }));
    return {};
}

commands::Reply validate_version(App& app, const commands::Arguments& args)
{
    auto ref = TRY(args.vref("vref"));
    auto build = TRY(find_build_folder(app.state(), ref));
    auto active = is_version_active(build.settings, ref);
    return version_info_json(describe_version(std::move(ref), std::move(build.dir), active));
}

Result<void> set_active_version(App& app, const commands::Arguments& args)
{
    auto ref = TRY(args.vref("vref"));
    AppState& state = app.state();
    TRY(refuse_while_busy(state));
    auto build = TRY(find_build_folder(state, ref));
    auto checked = describe_version(ref, std::move(build.dir), false);
    if (checked.problem)
        return fail(*checked.problem);
    // The game comes from the build itself: a build made for nr2 is nr2's choice, whatever the page shows.
    const auto& game = checked.manifest->game;
    TRY(check_game_id(game));
    TRY(set_active_and_save(state, game, ref));
    return {};
}

Result<void> uninstall_version(App& app, const commands::Arguments& args)
{
    auto ref = TRY(args.vref("vref"));
    AppState& state = app.state();
    TRY(refuse_while_busy(state));
    if (!is_managed(ref))
        return fail("This build lives in its own folder; remove it from the list instead.");
    auto build = TRY(find_build_folder(state, ref));
    // Before this build's name goes: a build that an ended run left set aside in a swap goes back only to a free
    // name.
    settle_builds_folder(build.dir.parent_path(), state.kept_folders());
    // The choice goes first, then the build's name in one step, then the long removal: a launcher that ends at
    // any moment leaves a whole build or none, and no game that has chosen a build that is gone. What is set
    // aside is left to a later run. A folder that is already gone counts as removed.
    std::map<std::string, VersionRef> forgotten;
    auto saved = state.update_settings([&](Settings& settings) -> Result<void> {
        std::copy_if(settings.active_versions.begin(), settings.active_versions.end(),
                     std::inserter(forgotten, forgotten.end()),
                     [&](const auto& choice) { return choice.second == ref; });
        forget_active_version(settings, ref);
        return {};
    });
    auto removed = remove_tree_at_once(build.dir, aside_tag);
    // A build that stays keeps its choices. One whose files could not all be deleted is gone from view all the
    // same, and so are its choices.
    if (!removed) {
        (void)state.update_settings([&](Settings& settings) -> Result<void> {
            settings.active_versions.merge(forgotten);
            return {};
        });
    }
    TRY(removal_answer(build.dir, removed));
    return saved;
}

} // namespace kestrun::versions
