#include "host/webview.hpp"

#include "host/scheme.hpp"

#include <cstdio>

namespace kestrun::host {

namespace {

GObjectPtr<WebKitSettings> page_settings()
{
    auto settings = GObjectPtr<WebKitSettings>(webkit_settings_new());
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
#ifdef KESTRUN_DEV_SERVER
    webkit_settings_set_enable_developer_extras(settings.get(), TRUE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(), TRUE);
#endif
    return settings;
}

const char* request_uri(WebKitPolicyDecision* decision)
{
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

} // namespace

WebView::WebView(const AppContext& app_context, Automation automation)
    : m_app_context(app_context), m_context(webkit_web_context_new_ephemeral())
{
    // The page is in memory, so no cache saves a load; but the smallest model keeps no unused resource at
    // all, and a preloaded font or script would be fetched a second time when the page asks for it. This
    // one keeps them, at no measurable cost in memory.
    webkit_web_context_set_cache_model(m_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    register_embedded_scheme(m_context.get(), app_context);
    if (automation == Automation::allowed) {
        webkit_web_context_set_automation_allowed(m_context.get(), TRUE);
        m_automation_signal = connect_signal(m_context.get(), "automation-started", on_automation_started, this);
    }
    auto settings = page_settings();
    auto* view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(), "settings", settings.get(),
                              "is-controlled-by-automation", automation == Automation::allowed, nullptr);
    m_view.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
    const auto& background = app_context.window.background;
    GdkRGBA colour{background.red / 255.0, background.green / 255.0, background.blue / 255.0, background.alpha / 255.0};
    webkit_web_view_set_background_color(m_view.get(), &colour);
    m_policy_signal = connect_signal(m_view.get(), "decide-policy", on_decide_policy, this);
    m_context_menu_signal = connect_signal(m_view.get(), "context-menu", on_context_menu, this);
    m_terminated_signal = connect_signal(m_view.get(), "web-process-terminated", on_web_process_terminated, this);
}

WebView::~WebView() = default;

void WebView::load_page() { webkit_web_view_load_uri(m_view.get(), m_app_context.page.start_uri.c_str()); }

gboolean WebView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self)
{
    const auto& page = static_cast<WebView*>(self)->m_app_context.page;
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        // The view shows the launcher's page and nothing else: links leave only through open_url.
        if (is_same_origin(page, request_uri(decision)))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    default:
        return FALSE;
    }
}

gboolean WebView::on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer)
{
    // Back, Forward and Reload mean nothing in the launcher; text fields keep their cut and paste menu.
    return !webkit_hit_test_result_context_is_editable(hit);
}

void WebView::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self)
{
    // A crashed page would leave an empty window; the page rebuilds itself from a fresh snapshot.
    if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        static_cast<WebView*>(self)->load_page();
}

void WebView::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self)
{
    auto* web_view = static_cast<WebView*>(self);
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, web_view->m_app_context.core.identity.executable_name.c_str());
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(web_view->m_app_context.core.identity.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    web_view->m_create_view_signal = {};
    web_view->m_automation_session = add_ref(session);
    web_view->m_create_view_signal = connect_signal(session, "create-web-view", on_create_web_view, web_view);
}

WebKitWebView* WebView::on_create_web_view(WebKitAutomationSession*, gpointer self)
{
    // The driver takes over the launcher's own window: the tests see the real page and navigate nothing.
    return static_cast<WebView*>(self)->m_view.get();
}

} // namespace kestrun::host
