#include "host/gtk_host.hpp"

#include "host/events.hpp"
#include "host/main_thread.hpp"
#include "host/opener.hpp"
#include "host/restart.hpp"

#include <cstdio>
#include <unistd.h>

namespace kestrun::host {

GtkHost::GtkHost(std::vector<std::string> command_line, Automation automation)
    : m_command_line(std::move(command_line)), m_automation(automation)
{
}

GtkHost::~GtkHost() = default;

void GtkHost::open_window(const AppContext& app_context, BridgeHandlers handlers)
{
    m_page = app_context.page;
    m_color_scheme = std::make_unique<ColorScheme>();
    m_web_view = std::make_unique<WebView>(app_context, m_automation);
    m_bridge = std::make_unique<Bridge>(m_web_view->widget(), m_page, std::move(handlers));
    // The web process starts with the load: it gets ready while the window is being built and shown.
    m_web_view->load_page();
    m_window = std::make_unique<Window>(app_context.window, app_context.icon, GTK_WIDGET(m_web_view->widget()),
                                        [] { gtk_main_quit(); });
    m_dialogs.set_parent(m_window->gtk_window());
}

void GtkHost::window_operation(WindowOperation operation)
{
    switch (operation) {
    case WindowOperation::minimize:
        return m_window->minimize();
    case WindowOperation::toggle_maximize:
        return m_window->toggle_maximize();
    case WindowOperation::close:
        return m_window->close();
    case WindowOperation::start_drag:
        return m_window->start_drag();
    }
}

void GtkHost::shutdown() { m_dialogs.close_all(); }

void GtkHost::with_window(std::function<void(Window&)> work)
{
    invoke_on_main([this, work = std::move(work)] {
        if (m_window)
            work(*m_window);
    });
}

void GtkHost::emit(const std::string& event, std::string payload_json)
{
    invoke_on_main([this, event, payload = std::move(payload_json)] {
        if (m_web_view)
            deliver_event(m_web_view->widget(), m_page, event, payload);
    });
}

void GtkHost::minimize_window()
{
    with_window([](Window& window) { window.minimize(); });
}

void GtkHost::restore_window()
{
    with_window([](Window& window) { window.restore(); });
}

void GtkHost::focus_window()
{
    with_window([](Window& window) { window.focus(); });
}

Result<std::optional<std::filesystem::path>> GtkHost::pick_file(const std::string& title, const FileFilter& filter)
{
    return m_dialogs.pick_file(title, filter);
}

Result<std::optional<std::filesystem::path>> GtkHost::pick_folder(const std::string& title)
{
    return m_dialogs.pick_folder(title);
}

Result<void> GtkHost::open_url(const std::string& url) { return open_uri(url); }

Result<void> GtkHost::open_path(const std::string& path) { return host::open_path(path); }

Result<void> GtkHost::reveal_path(const std::string& path) { return host::reveal_path(path); }

void GtkHost::restart()
{
    // When no new instance starts, this one goes on: better an old launcher than none.
    if (auto started = start_new_instance(m_command_line); !started) {
        std::fprintf(stderr, "[kestrun-launcher] restart: %s\n", started.error().c_str());
        return;
    }
    // Ends at once, as a restart must: the update is installed, settings are saved as they change, and
    // no answer may reach the page after this point.
    std::fflush(nullptr);
    _exit(0);
}

} // namespace kestrun::host
