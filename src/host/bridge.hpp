#pragma once

#include "commands/dispatcher.hpp"
#include "host/glib_ptr.hpp"
#include "host/page_origin.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

namespace kestrun::host {

enum class WindowOperation { minimize, toggle_maximize, close, start_drag };

struct BridgeHandlers {
    // One command of the page. `args` is the argument body as JSON text, or nothing for a byte body.
    // The responder may be called from any thread; the page sees its first answer only.
    std::function<void(std::string name, std::optional<std::string> args, commands::Responder respond)> command;
    std::function<void(WindowOperation)> window_operation;
};

// The page's only way in: `window.webkit.messageHandlers.kestrun.postMessage({cmd, args})` for a
// command, `postMessage({host: "minimize"})` for a window operation. Each call gets exactly one answer
// on the main thread; an answer meant for a page that has since gone away is dropped.
class Bridge {
public:
    Bridge(WebKitWebView* view, PageOrigin origin, BridgeHandlers handlers);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Bumped whenever the page is replaced, so that late answers can tell they are too late.
    struct Page {
        unsigned generation = 0;
    };

private:
    static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);

    void handle(JSCValue* message, WebKitScriptMessageReply* reply);
    void run_command(JSCValue* message, WebKitScriptMessageReply* reply);
    void run_window_operation(JSCValue* message, WebKitScriptMessageReply* reply);

    WebKitWebView* m_view;
    GObjectPtr<WebKitUserContentManager> m_content_manager;
    PageOrigin m_origin;
    BridgeHandlers m_handlers;
    std::shared_ptr<Page> m_page = std::make_shared<Page>();
    SignalConnection m_message_signal;
    SignalConnection m_load_signal;
    SignalConnection m_terminated_signal;
};

} // namespace kestrun::host
