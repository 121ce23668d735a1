#pragma once

#include "core/host.hpp"
#include "host/app_context.hpp"
#include "host/bridge.hpp"
#include "host/color_scheme.hpp"
#include "host/dialogs.hpp"
#include "host/webview.hpp"
#include "host/window.hpp"

#include <memory>
#include <string>
#include <vector>

namespace kestrun::host {

// The application host on GTK 3 and WebKitGTK: the window `main` with its webview, the bridge and the
// events of the page, and the desktop services the core asks for.
class GtkHost final : public Host {
public:
    GtkHost(std::vector<std::string> command_line, Automation automation);
    ~GtkHost() override;

    // At the start of the loop: creates the window `main` showing the page. Closing it ends the loop.
    void open_window(const AppContext& app_context, BridgeHandlers handlers);
    void window_operation(WindowOperation operation);
    // Once the loop has ended, before the core's tasks are waited for.
    void shutdown();

    void emit(const std::string& event, std::string payload_json) override;
    void minimize_window() override;
    void restore_window() override;
    void focus_window() override;
    Result<std::optional<std::filesystem::path>> pick_file(const std::string& title, const FileFilter& filter) override;
    Result<std::optional<std::filesystem::path>> pick_folder(const std::string& title) override;
    Result<void> open_url(const std::string& url) override;
    Result<void> open_path(const std::string& path) override;
    Result<void> reveal_path(const std::string& path) override;
    void restart() override;

private:
    // Runs on the main thread while the window exists; dropped otherwise.
    void with_window(std::function<void(Window&)> work);

    std::vector<std::string> m_command_line;
    Automation m_automation;
    PageOrigin m_page;
    Dialogs m_dialogs;
    std::unique_ptr<ColorScheme> m_color_scheme;
    std::unique_ptr<WebView> m_web_view;
    std::unique_ptr<Bridge> m_bridge;
    std::unique_ptr<Window> m_window;
};

} // namespace kestrun::host
