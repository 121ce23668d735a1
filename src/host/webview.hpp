#pragma once

#include "host/app_context.hpp"
#include "host/glib_ptr.hpp"

#include <webkit2/webkit2.h>

namespace kestrun::host {

enum class Automation { off, allowed };

// The webview of the window `main`: its own ephemeral web context serving the embedded page, a policy
// that keeps it on the launcher's page, and, only when asked for, WebKit automation for the window tests.
class WebView {
public:
    WebView(const AppContext& app_context, Automation automation);
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    WebKitWebView* widget() const { return m_view.get(); }
    void load_page();

private:
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
    static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self);

    const AppContext& m_app_context;
    GObjectPtr<WebKitWebContext> m_context;
    GObjectPtr<WebKitWebView> m_view;
    GObjectPtr<WebKitAutomationSession> m_automation_session;
    SignalConnection m_policy_signal;
    SignalConnection m_context_menu_signal;
    SignalConnection m_terminated_signal;
    SignalConnection m_automation_signal;
    SignalConnection m_create_view_signal;
};

} // namespace kestrun::host
