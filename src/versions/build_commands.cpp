#include "versions/build_commands.hpp"

#include "app/app.hpp"
#include "versions/build_list.hpp"

namespace kestrun::versions {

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

} // namespace kestrun::versions
