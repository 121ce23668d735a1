/*
 * Mirrors the desktop's dark preference into GTK's prefer-dark setting through the settings portal
 * on the session bus. The constructor asks for the bus asynchronously. Once the bus arrives,
 * on_bus subscribes to SettingChanged for the appearance namespace and reads the current
 * color-scheme, and both paths end in apply. The cancellable stops a pending bus request or Read
 * when the object is destroyed, and the destructor removes the subscription.
 */
#include "host/color_scheme.hpp"

#include <gtk/gtk.h>

namespace kestrun::host {

namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance = "org.freedesktop.appearance";
constexpr const char* color_scheme_key = "color-scheme";
// The portal's color-scheme value for a dark preference; apply treats every other value as not
// dark.
constexpr guint32 prefer_dark = 1;

// The portal wraps the value in one variant, older portals in two.
void apply(GVariant* value)
{
    g_autoptr(GVariant) inner = g_variant_ref(value);
    // Unwraps variants to any depth, so v(v(u 1)) and v(u 1) both reach u 1.
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        GVariant* unwrapped = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = unwrapped;
    }
    // A value of any other type leaves the setting untouched.
    if (!g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32))
        return;
    gboolean dark = g_variant_get_uint32(inner) == prefer_dark;
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
}

} // namespace

ColorScheme::ColorScheme() : m_cancellable(g_cancellable_new())
{
    // this is passed as a raw pointer. on_bus returns before touching it when the cancellable
    // cancelled in the destructor ends the request with an error.
    g_bus_get(G_BUS_TYPE_SESSION, m_cancellable.get(), on_bus, this);
}

ColorScheme::~ColorScheme()
{
    g_cancellable_cancel(m_cancellable.get());
    if (m_subscription)
        g_dbus_connection_signal_unsubscribe(m_bus.get(), m_subscription);
}

void ColorScheme::on_bus(GObject*, GAsyncResult* result, gpointer self)
{
    g_autoptr(GError) error = nullptr;
    auto* bus = g_bus_get_finish(result, &error);
    if (!bus)
        return; // cancelled, or no session bus: the default scheme stays
    auto* scheme = static_cast<ColorScheme*>(self);
    scheme->m_bus.reset(bus);
    // The subscription is made before the Read, so a change that arrives in between is not missed.
    scheme->m_subscription =
        g_dbus_connection_signal_subscribe(bus, portal_name, settings_interface, "SettingChanged", portal_path,
                                           appearance, G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, self, nullptr);
    g_dbus_connection_call(bus, portal_name, portal_path, settings_interface, "Read",
                           g_variant_new("(ss)", appearance, color_scheme_key), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, scheme->m_cancellable.get(), on_read, self);
}

void ColorScheme::on_read(GObject* bus, GAsyncResult* result, gpointer)
{
    // Errors, including cancellation, end here; on_read never uses self.
    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
    if (!reply)
        return;
    // The reply is a (v) tuple, and its child is the variant that apply unwraps.
    g_autoptr(GVariant) value = g_variant_get_child_value(reply, 0);
    apply(value);
}

void ColorScheme::on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                                     GVariant* parameters, gpointer)
{
    const char* name_space = nullptr;
    const char* key = nullptr;
    g_autoptr(GVariant) value = nullptr;
    // &s borrows the strings from parameters, while v yields an owned reference that value
    // releases.
    g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
    // Other keys of the appearance namespace are ignored.
    if (g_str_equal(name_space, appearance) && g_str_equal(key, color_scheme_key))
        apply(value);
}

} // namespace kestrun::host
