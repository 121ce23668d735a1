#include "host/events.hpp"

namespace kestrun::host {

namespace {

// The payload travels as a JSON string argument and is parsed in the page: nothing from the core is
// ever spliced into script text.
constexpr const char* deliver_script = "if (typeof window.__kestrun_event === 'function')\n"
                                       "    window.__kestrun_event(name, JSON.parse(payload));";

} // namespace

void deliver_event(WebKitWebView* view, const PageOrigin& origin, const std::string& name,
                   const std::string& payload_json)
{
    const char* uri = webkit_web_view_get_uri(view);
    if (!uri || !is_same_origin(origin, uri))
        return;
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "name", g_variant_new_string(name.c_str()));
    g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
    webkit_web_view_call_async_javascript_function(view, deliver_script, -1, g_variant_builder_end(&arguments), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
}

} // namespace kestrun::host
