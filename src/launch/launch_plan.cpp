/*
 * Builds the plan for one launch from the chosen build and the installed game data. It refuses
 * when the data is missing or in another data format than the build's manifest asks for.
 */
#include "launch/launch_plan.hpp"

#include "core/games.hpp"
#include "extractor/formats.hpp"
#include "versions/manifest.hpp"

#include <fmt/format.h>

namespace kestrun::launch {

Result<LaunchPlan> plan_launch(const fs::path& data_root, const Settings& settings, std::string_view game)
{
    auto build = TRY(versions::resolve_chosen_build(data_root, settings, game));
    auto data_dir = game_data_dir(data_root, game);
    auto info = extractor::read_extract_info(data_dir);
    if (!info)
        return fail("The game data is not installed.");
    // An exact match is required; data of format 2 under a build needing 3 is refused with advice
    // to re-extract.
    if (info->data_format != build.manifest.data_format)
        return fail(fmt::format("The installed data is format {}, but Kestrun {} needs format {}. Re-extract from "
                                "your disc image.",
                                info->data_format, build.manifest.version, build.manifest.data_format));
    return LaunchPlan{
        .game = std::string(game),
        .version = build.manifest.version,
        .runtime = build.runtime,
        .build_dir = build.dir,
        .data_dir = data_dir,
        .logs_dir = data_root / "logs",
    };
}

} // namespace kestrun::launch
