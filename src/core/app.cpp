#include "core/app.hpp"

#include "core/app_state.hpp"
// The one include above the core: the handle owns the update slot from the start, and the slot holds the
// updater's own types. The header only names it, so nothing else of the core sees the updater.
#include "updates/launcher_update.hpp"

namespace kestrun {

App::App(Host& host, app::StaticConfig config)
    : m_host(host), m_config(std::move(config)), m_launcher_update(std::make_unique<updates::LauncherUpdate>())
{
}

App::~App() = default;

void App::register_state(std::unique_ptr<AppState> state) { m_state = std::move(state); }

Result<App::FolderRelease> App::hold_folder(const std::filesystem::path& folder)
{
    if (!m_folder_hold)
        return FolderRelease([] {});
    return m_folder_hold(folder);
}

void App::keep_update_check(std::jthread thread) { m_update_check = std::move(thread); }

} // namespace kestrun
